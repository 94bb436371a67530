/*
 * Serves the avatar service that the messaging service's redirect points at. Each accepted
 * connection runs Serve on its own TcpServer thread: Serve exchanges hellos, redeems a single-use
 * cookie that Redirect minted, then answers the set-up and picture SNACs in a loop until the
 * client leaves or goes idle. Redirect, the setters, the counters and every session thread share
 * one mutex, and changed_ wakes WaitReady and WaitRefused whenever a connection is refused or a
 * session turns ready. cookies_ maps each issued cookie to its account until it is used, and
 * avatars_ holds one picture per UIN, written by uploads or SetAvatar and read when a client asks
 * for one.
 */
#include "support/oscar_ext_server.h"

#include <cstdlib>

#include "support/oscar_bytes.h"
#include "support/oscar_md5.h"

namespace pelnor::testing {
using namespace oscar;

namespace {

constexpr std::uint16_t kAvatarFamily = 0x0010;
// A session waits this long for its client's next packet.
constexpr auto kIdle = std::chrono::minutes(5);

// Reads one FLAP: a 6-byte header whose first byte must be 0x2A, then the channel, a sequence word
// that is skipped and the data length, then exactly that many bytes. A failed read, one that takes
// longer than kIdle, or a wrong marker byte yields nullopt, which Serve treats as the end of the
// session.
std::optional<std::pair<std::uint8_t, std::string>> ReadFlap(Peer& peer) {
  const auto header = peer.Read(6, kIdle);
  if (!header) return std::nullopt;
  Reader r(*header);
  if (r.U8() != 0x2A) return std::nullopt;
  const std::uint8_t channel = r.U8();
  r.U16();
  const std::uint16_t length = r.U16();
  auto data = peer.Read(length, kIdle);
  if (!data) return std::nullopt;
  return std::make_pair(channel, std::move(*data));
}

// The fixed body of (01,07): one class and its single group. The values are only announced;
// nothing in this service enforces them.
std::string Rates() {
  return U16(1) + U16(1) + U32(0x50) + U32(0x9C4) + U32(0x7D0) + U32(0x5DC) + U32(0x320) +
         U32(0xD69) + U32(0x1770) + U32(0) + U8(0) + U16(1) + U16(0);
}

}  // namespace

// options_ is declared before server_, so it is initialized before server_ exists; a session that
// starts as soon as the TcpServer does reads a set value.
OscarExtServer::OscarExtServer(ExtServerOptions options)
    : options_(options), server_([this](Peer& peer) { Serve(peer); }) {}

OscarExtServer::~OscarExtServer() = default;

std::uint16_t OscarExtServer::Port() const {
  return server_.Port();
}

// Every call yields a different cookie, because ++serial_ goes both into the text and into the
// four bytes after the two zero bytes. For UIN 42 and serial 3 the cookie is "ext-cookie-42-3",
// two zero bytes, then U32(3): 21 bytes in all.
std::pair<std::string, std::string> OscarExtServer::Redirect(std::uint32_t uin) {
  std::lock_guard lock(mutex_);
  const std::uint32_t serial = ++serial_;
  std::string cookie = "ext-cookie-" + std::to_string(uin) + "-" + std::to_string(serial);
  // Zero bytes inside: a cookie cut at one shows.
  cookie += std::string(2, '\0') + U32(serial);
  // With badCookies_ set, the cookie is altered and never stored, so Serve finds no match, counts
  // the connection as refused and hangs up.
  if (badCookies_) {
    cookie[0] = 'X';
  } else {
    cookies_[cookie] = uin;
  }
  // The address is the override from SetRedirectAddress when one is set, else the loopback address
  // with this service's own port.
  return {redirectAddress_.value_or("127.0.0.1:" + std::to_string(server_.Port())), cookie};
}

OscarServer::ServiceRedirect OscarExtServer::RedirectFunction() {
  // The optional is always engaged, so every redirect answered through this function carries an
  // address and a cookie.
  return [this](std::uint32_t uin) { return std::optional(Redirect(uin)); };
}

void OscarExtServer::SetRedirectAddress(std::optional<std::string> address) {
  std::lock_guard lock(mutex_);
  redirectAddress_ = std::move(address);
}

void OscarExtServer::SetBadCookies(bool bad) {
  std::lock_guard lock(mutex_);
  badCookies_ = bad;
}

void OscarExtServer::SetOptions(ExtServerOptions options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

void OscarExtServer::SetAvatar(std::uint32_t uin, std::string picture) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier picture for the UIN; the next (10,06) naming that UIN sends this one.
  avatars_[uin] = std::move(picture);
}

std::optional<std::string> OscarExtServer::AvatarOf(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = avatars_.find(uin);
  // An empty stored picture still counts as present; only a UIN never stored gives nullopt.
  if (it == avatars_.end()) return std::nullopt;
  return it->second;
}

int OscarExtServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int OscarExtServer::Refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

int OscarExtServer::ReadySessions() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool OscarExtServer::WaitReady(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's last value, so false means the count was not
  // reached before the timeout.
  return changed_.wait_for(lock, timeout, [&] { return ready_ >= count; });
}

bool OscarExtServer::WaitRefused(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return refused_ >= count; });
}

std::string OscarExtServer::Log() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& line : log_) out += line + '\n';
  return out;
}

void OscarExtServer::Note(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

void OscarExtServer::Serve(Peer& peer) {
  {
    std::lock_guard lock(mutex_);
    // Counted before anything is sent, so Connections also includes connections later refused.
    ++connections_;
    changed_.notify_all();
  }
  // Sequence numbers start at 0x3000 and grow by one per FLAP on this connection; both send
  // lambdas share the counter by reference.
  std::uint16_t sequence = 0x3000;
  auto send = [&](std::uint8_t channel, const std::string& data) {
    return peer.Write(Flap(channel, sequence++, data));
  };
  auto sendSnac = [&](std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
                      const std::string& body) {
    return send(2, SnacHeader(family, subtype, requestId) + body);
  };
  // A failed hello write ends the session before anything is read.
  if (!send(1, U32(1) + Tlv(0x8003, U32(0x00100000)))) return;

  const auto hello = ReadFlap(peer);
  std::optional<std::uint32_t> uin;
  // The hello's 4-byte version word precedes its TLVs. Data of 4 bytes or less, or data on another
  // channel, has no cookie and is refused.
  if (hello && hello->first == 1 && hello->second.size() > 4) {
    const auto tlvs = ParseTlvs(std::string_view(hello->second).substr(4));
    const auto cookie = tlvs ? FindTlv(*tlvs, 6) : std::nullopt;
    std::lock_guard lock(mutex_);
    // A missing TLV 6 leaves the iterator at end, the same outcome as an unknown cookie.
    const auto it = cookie ? cookies_.find(*cookie) : cookies_.end();
    if (it != cookies_.end()) {
      uin = it->second;
      // Erased on first use, so a second connection presenting the same cookie is refused.
      cookies_.erase(it);
    }
  }
  // The count, the log line and the wake-up happen under one lock, so a WaitRefused that wakes
  // already sees the log line.
  if (!uin) {
    std::lock_guard lock(mutex_);
    ++refused_;
    log_.push_back("ext: unknown cookie, hung up");
    changed_.notify_all();
    return;
  }
  const std::string uinText = std::to_string(*uin);
  Note("ext " + uinText + ": cookie taken");
  if (!sendSnac(1, 3, 0, U16(1) + U16(kAvatarFamily))) return;

  for (;;) {
    const auto flap = ReadFlap(peer);
    if (!flap) {
      Note("ext " + uinText + ": closed or idle");
      return;
    }
    // Channel 4 is the client's sign-off. Frames on any channel other than 2 are skipped.
    if (flap->first == 4) {
      Note("ext " + uinText + ": goodbye");
      return;
    }
    if (flap->first != 2) continue;
    Reader r(flap->second);
    const std::uint16_t family = r.U16();
    const std::uint16_t subtype = r.U16();
    r.U16();
    const std::uint32_t requestId = r.U32();
    // A frame shorter than the 10-byte SNAC header fails the reader and is skipped, not treated as
    // an end.
    if (!r.Ok()) continue;
    // Copied under the lock once per SNAC, so a SetOptions from the test takes effect from the
    // next SNAC on.
    ExtServerOptions options;
    {
      std::lock_guard lock(mutex_);
      options = options_;
    }
    // The key puts the family in the high word and the subtype in the low word, so (10,06) is
    // 0x00100006. SNACs not listed, (01,08) among them, get no answer.
    switch (static_cast<std::uint32_t>(family) << 16 | subtype) {
      case 0x00010017:
        if (!sendSnac(1, 0x18, requestId, U16(1) + U16(4) + U16(kAvatarFamily) + U16(1))) return;
        break;
      case 0x00010006:
        if (!sendSnac(1, 7, requestId, Rates())) return;
        break;
      case 0x00010002: {
        std::lock_guard lock(mutex_);
        // (01,02) gets no reply; it only marks the session ready and wakes the waiters.
        ++ready_;
        log_.push_back("ext " + uinText + ": ready");
        changed_.notify_all();
        break;
      }
      case 0x00100002: {
        // The hang-up comes before the upload is parsed, so AvatarOf still shows the earlier
        // picture.
        if (options.hangUpOnUpload) {
          Note("ext " + uinText + ": picture arrived, hung up");
          return;
        }
        r.U16();  // reference number
        std::string picture = r.Wstr();
        // A word length that runs past the end fails the reader; the whole SNAC is logged in hex
        // and the session ends.
        if (!r.Ok()) {
          Note("ext " + uinText + ": malformed upload " + Hex(flap->second));
          return;
        }
        // The hash is taken before the picture is moved into avatars_.
        const std::string hash = Md5(picture);
        {
          std::lock_guard lock(mutex_);
          // Stored under the session's own account, whatever the upload names, and it replaces any
          // earlier picture.
          avatars_[*uin] = std::move(picture);
          log_.push_back("ext " + uinText + ": picture stored");
          changed_.notify_all();
        }
        if (!sendSnac(kAvatarFamily, 3, requestId, U16(1) + U16(1) + U8(16) + hash)) return;
        break;
      }
      case 0x00100006: {
        if (options.hangUpOnRequest) {
          Note("ext " + uinText + ": picture asked for, hung up");
          return;
        }
        // The request carries the target as a byte-length string, then a byte that is skipped, the
        // avatar id, the flags and the hash the client holds.
        const std::string target = r.Bstr();
        r.U8();
        const std::uint16_t id = r.U16();
        const std::uint8_t flags = r.U8();
        const std::string hash = r.Bstr();
        if (!r.Ok()) {
          Note("ext " + uinText + ": malformed request " + Hex(flap->second));
          return;
        }
        std::string picture;
        {
          std::lock_guard lock(mutex_);
          const auto it =
              avatars_.find(static_cast<std::uint32_t>(std::strtoul(target.c_str(), nullptr, 10)));
          if (it != avatars_.end()) picture = it->second;
        }
        Note("ext " + uinText + ": picture of " + target + " sent (" +
             std::to_string(picture.size()) + " bytes)");
        // Echoes what the client asked (target, id, flags, its hash) before the stored picture's
        // own MD5 and the picture itself.
        const std::string body = Bstr(target) + U16(id) + U8(flags) + Bstr(hash) + U8(1) + U16(1) +
                                 U8(flags) + Bstr(Md5(picture)) + Wstr(picture);
        if (!sendSnac(kAvatarFamily, 7, requestId, body)) return;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace pelnor::testing
