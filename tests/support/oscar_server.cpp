/*
 * Runs the test OSCAR service: two loopback listeners, login and messaging, whose AcceptLoop
 * threads start one worker per connection that runs RunLogin or RunBos and then Finish. The login
 * side checks the password (roasted on channel 1, or MD5 over family 0x17), stores a cookie and
 * points the client at the messaging port. RunBos redeems that cookie, answers the set-up SNACs,
 * then relays messages, presence, stored messages, list items and authorizations between accounts.
 * Shared state sits under mutex_, and changed_ wakes every Wait method; each Session orders its
 * own writes with writeMutex. Stop wakes the accept loops through an eventfd, shuts the listening
 * sockets down without closing them and joins all workers, so Restart can listen again on the same
 * ports.
 */
#include "support/oscar_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "support/oscar_bytes.h"
#include "support/oscar_md5.h"
#include "support/oscar_text.h"
#include "support/tcp_server.h"

namespace pelnor::testing {
using namespace oscar;

namespace {

constexpr unsigned char kRoast[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                      0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
constexpr std::string_view kMd5Tail = "AOL Instant Messenger (SM)";
// Capability of server-relayed messages, at the head of a channel-2 rendezvous block.
constexpr char kRelayCap[] = "\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00";
// After a hang-up the client gets this long to close its side before the socket is torn down.
constexpr auto kDrain = std::chrono::seconds(2);
// How long a messaging session waits for the same account's login connection to end.
constexpr auto kLoginLinger = std::chrono::seconds(1);
// A writer waits at most this long for a client that does not read.
constexpr int kSendTimeoutSeconds = 10;

std::optional<std::uint32_t> ParseUin(std::string_view text) {
  // Accepts 1 to 10 decimal digits only. Ten digits cannot overflow the 64-bit accumulator, and a
  // value above 0xFFFFFFFF, such as "4294967296", is refused rather than wrapped.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string Unroast(std::string_view roasted) {
  std::string out(roasted);
  // XOR with kRoast, repeating the 16-byte table, so byte 16 of a longer password uses table byte
  // 0 again. Applying the function twice gives back the input.
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ kRoast[i % 16]);
  }
  return out;
}

std::string RelayCap() {
  // The explicit length is needed because the capability holds zero bytes, at which a C-string
  // constructor would stop.
  return std::string(kRelayCap, 16);
}

// The user-info block after the sender's UIN in (04,07) on channels 1 and 2.
std::string UserInfo() {
  return U16(0) + U16(4) + Tlv(1, U16(0x0050)) + Tlv(6, U32(0)) + Tlv(0x0F, U32(0)) +
         Tlv(3, U32(0x60000000));
}

std::string SelfInfo(std::uint32_t uin) {
  // The body of (01,0F): the UIN as a byte-length string, then the same user-info block that
  // messages carry.
  return Bstr(std::to_string(uin)) + UserInfo();
}

std::string Families() {
  std::string out;
  for (const std::uint16_t f : {0x01, 0x02, 0x03, 0x04, 0x09, 0x13, 0x15}) out += U16(f);
  return out;
}

std::string Versions() {
  std::string out;
  for (const std::uint16_t f : {0x01, 0x02, 0x03, 0x04, 0x09, 0x13, 0x15}) {
    // Families 0x01 and 0x13 are announced at version 4, every other family at 1.
    out += U16(f) + U16(f == 0x01 || f == 0x13 ? 4 : 1);
  }
  return out;
}

std::string Motd() {
  return U16(4) + Tlv(0x0B, "Welcome to the test service.");
}

double NowMs() {
  // A steady clock, so rate levels do not jump when the wall clock is set.
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Rates() {
  // One rate class (id, window, levels, current, maximum, last time, state), then its group.
  return U16(1) + U16(1) + U32(0x50) + U32(0x9C4) + U32(0x7D0) + U32(0x5DC) + U32(0x320) +
         U32(0xD69) + U32(0x1770) + U32(0) + U8(0) + U16(1) + U16(0);
}

// Text fragments of a channel-1 TLV 2 re-encoded to UTF-8 under charset 0.
std::string ReencodeFragments(std::string_view tlv2) {
  Reader r{std::string(tlv2)};
  std::string out;
  // Walks the fragments (id, version, word-length data). A truncated fragment stops the walk and
  // drops everything after it.
  while (!r.AtEnd()) {
    const std::uint8_t id = r.U8();
    const std::uint8_t version = r.U8();
    std::string data = r.Wstr();
    if (!r.Ok()) break;
    // Only an id-1 fragment with at least its 4-byte charset header is re-encoded: charset 3 from
    // Windows-1251, charset 2 from UCS-2BE, any other charset through CleanUtf8.
    if (id == 1 && data.size() >= 4) {
      Reader t(data);
      const std::uint16_t charset = t.U16();
      t.U16();
      const std::string text = t.Rest();
      const std::string utf8 = charset == 3   ? Cp1251ToUtf8(text)
                               : charset == 2 ? Ucs2BeToUtf8(text)
                                              : CleanUtf8(text);
      // The result is marked charset 0, and its second header word is sent as 0 whatever it was.
      data = U16(0) + U16(0) + utf8;
    }
    out += U8(id) + U8(version) + Wstr(data);
  }
  return out;
}

// A stored message taken now carries the service's current UTC date and time.
void StampNow(StoredMessage& m) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // gmtime_r yields UTC; tm_year counts from 1900 and tm_mon from 0, hence the additions.
  m.year = static_cast<std::uint16_t>(utc.tm_year + 1900);
  m.month = static_cast<std::uint8_t>(utc.tm_mon + 1);
  m.day = static_cast<std::uint8_t>(utc.tm_mday);
  m.hour = static_cast<std::uint8_t>(utc.tm_hour);
  m.minute = static_cast<std::uint8_t>(utc.tm_min);
}

// Body of (13,06): list version, item count, the items, the time of the last change.
std::string SsiList(const std::vector<SsiItem>& items) {
  std::string out = U8(0) + U16(static_cast<std::uint16_t>(items.size()));
  for (const auto& item : items) {
    out += Wstr(item.name) + U16(item.group) + U16(item.id) + U16(item.type) + Wstr(item.data);
  }
  // The trailing time is the same fixed value on every list sent.
  return out + U32(0x4C2F0000);
}

}  // namespace

bool RecordedFlap::IsSnac(std::uint16_t family, std::uint16_t subtype, std::string* body) const {
  // A SNAC needs channel 2 and the 10-byte header. The body is what follows the header, and it is
  // written out only on a match.
  if (channel != 2 || data.size() < 10) return false;
  Reader r(data);
  if (r.U16() != family || r.U16() != subtype) return false;
  if (body) *body = data.substr(10);
  return true;
}

// Owns the listening descriptor for the whole life of the server; it is closed only when the
// listener is destroyed, so the port stays reserved across Stop and Restart.
struct OscarServer::Listener {
  int fd = -1;
  std::thread thread;
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

struct OscarServer::Worker {
  std::thread thread;
  // Shared with the worker's lambda and set last, so AcceptLoop can join finished threads without
  // blocking.
  std::shared_ptr<std::atomic<bool>> done;
};

// Held through shared_ptr, so a session stays alive after Finish removes it from sessions_ while a
// relay or a test call still uses it.
struct OscarServer::Session {
  Session(int fd, bool isBos, std::size_t pieces) : peer(fd), bos(isBos), pieceSize(pieces) {}

  bool Send(std::uint8_t channel, std::string_view data) {
    // Sequence numbers are taken under writeMutex, so FLAPs written by this thread and by other
    // sessions' relays go out with rising numbers in send order.
    std::lock_guard lock(writeMutex);
    return Write(Flap(channel, sequence++, data));
  }
  // With writeMutex held.
  bool Write(std::string bytes) {
    // After a HoldBack cut, every write queues in held until Release, which keeps the byte order.
    if (holding) {
      held += bytes;
      return true;
    }
    // Example: holdAfter 3 and a 20-byte FLAP send 3 bytes and hold 17; every later write is
    // appended behind them.
    if (holdAfter) {
      const std::size_t cut = std::min(*holdAfter, bytes.size());
      holdAfter.reset();
      holding = true;
      held = bytes.substr(cut);
      bytes.resize(cut);
    }
    // pieceSize 0 sends in one write; otherwise the bytes go out in pieces, so 25 bytes with
    // pieceSize 10 go out as 10, 10 and 5.
    if (pieceSize == 0) return peer.Write(bytes);
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
      if (!peer.Write(bytes.substr(at, pieceSize))) return false;
    }
    return true;
  }
  bool Release() {
    std::lock_guard lock(writeMutex);
    // holding is cleared first, so Write sends the held bytes instead of queueing them again.
    // Nothing held counts as success without a write.
    holding = false;
    std::string rest;
    rest.swap(held);
    return rest.empty() || Write(std::move(rest));
  }
  bool SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
                std::string_view body) {
    return Send(2, SnacHeader(family, subtype, requestId) + std::string(body));
  }
  // A channel-2 frame that promises 20 bytes and carries 5.
  bool SendTruncated() {
    std::lock_guard lock(writeMutex);
    // 11 bytes are the 6-byte header plus 5 of data. The sequence number is used up as for a full
    // frame.
    return Write(Flap(2, sequence++, std::string(20, '\x01')).substr(0, 11));
  }
  std::optional<std::pair<std::uint8_t, std::string>> ReadFlap(std::chrono::milliseconds timeout) {
    const auto header = peer.Read(6, timeout);
    if (!header) return std::nullopt;
    Reader r(*header);
    // A wrong marker ends the session just as a failed read does; the client's sequence word is
    // ignored.
    if (r.U8() != 0x2A) return std::nullopt;
    const std::uint8_t channel = r.U8();
    r.U16();
    const std::uint16_t length = r.U16();
    auto data = peer.Read(length, timeout);
    if (!data) return std::nullopt;
    return std::make_pair(channel, std::move(*data));
  }

  Peer peer;
  const bool bos;
  const std::size_t pieceSize;
  std::atomic<bool> closing{false};  // hung up by the test (Kick, HangUp) or by a newer login
  std::mutex writeMutex;
  // Guarded by writeMutex.
  std::uint16_t sequence = 0x2000;
  std::optional<std::size_t> holdAfter;  // HoldBack: where the next FLAP stops
  bool holding = false;                  // until Release: `held` waits
  std::string held;
  // Guarded by the server's mutex.
  std::uint32_t uin = 0;
  bool identified = false;
  bool online = false;
  bool ended = false;                   // reads no more
  std::vector<RecordedFlap> pending;    // before the connection named its account
  std::vector<std::uint32_t> contacts;  // (03,04) adds, (03,05) removes
  std::uint32_t status = 0;             // TLV 6 of the last (01,1E)
  std::optional<std::string> dcInfo;    // TLV 0x0C of the last (01,1E) that had one
  std::string extStatus;                // TLV 0x1D of the last (01,1E) that had one
  std::string caps;                     // TLV 5 of the last (02,04)
  std::uint32_t idleSeconds = 0;        // of the last (01,11)
  std::uint32_t onlineSince = 0;        // Unix time
  // The session's own thread only.
  std::string key;
  // From the rates answer on; set by the session's thread, used by the idle checks too.
  std::mutex rateMutex;
  // Created only when the client asks for rates with rateLimits set; until then SNACs go unjudged.
  std::unique_ptr<RateEnforcer> rates;
};

OscarServer::OscarServer(OscarServerOptions options) : options_(std::move(options)) {
  // Made before Listen, whose threads poll it. If Listen throws, it is closed here, since the
  // destructor does not run for a constructor that throws.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("test OSCAR server: no eventfd");
  try {
    Listen();
  } catch (...) {
    ::close(wakeFd_);
    throw;
  }
}

OscarServer::~OscarServer() {
  // Stop joins every thread that polls the eventfd before it is closed.
  Stop();
  ::close(wakeFd_);
}

void OscarServer::Listen() {
  // The first call opens both sockets; after Stop, the else branch listens again on the same
  // descriptors and ports.
  if (loginListener_ == nullptr) {
    auto open = [] {
      const int one = 1;
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      // Only a socket bound to its port by number keeps the port when Stop shuts its listening
      // down. So the system's choice is taken on a probe that holds the port until the listener
      // is bound to it: no other process can have it in between.
      const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Both sockets ask for address reuse so that fd can bind to the port the probe holds. addr
      // starts with port 0, and getsockname writes the port the probe got into addr.
      const bool bound =
          probe >= 0 && fd >= 0 &&
          ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
          ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
          ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
          ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      // The probe is closed in every case; by then fd holds the port.
      if (probe >= 0) ::close(probe);
      // On failure the half-made socket is closed before the throw. If the second call throws, the
      // first listener is destroyed, and its socket closed, as the exception leaves.
      if (!bound || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("test OSCAR server cannot listen on 127.0.0.1");
      }
      auto listener = std::make_unique<Listener>();
      listener->fd = fd;
      return std::make_pair(std::move(listener), ntohs(addr.sin_port));
    };
    auto [login, loginPort] = open();
    auto [bos, bosPort] = open();
    // The ports are stored before any accept thread starts, so BosAddress is set by the time a
    // login is answered.
    loginPort_ = loginPort;
    bosPort_ = bosPort;
    loginListener_ = std::move(login);
    bosListener_ = std::move(bos);
  } else {
    // After Stop: the listeners kept their ports. The address is reusable again, or the
    // connections that were closed by the server and wait out their time would block it.
    const int one = 1;
    for (const Listener* listener : {loginListener_.get(), bosListener_.get()}) {
      if (::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
          ::listen(listener->fd, 16) != 0) {
        throw std::runtime_error("test OSCAR server cannot listen again on its ports");
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the threads start, so a Stop from any thread finds threads to join.
    running_ = true;
  }
  loginListener_->thread = std::thread([this] { AcceptLoop(loginListener_.get(), false); });
  bosListener_->thread = std::thread([this] { AcceptLoop(bosListener_.get(), true); });
  // With a clock supplied by the test there is no ticker. With the real clock, RateTicker runs the
  // idle checks about every 10 ms.
  if (options_.rateLimits && !options_.rateClock) {
    rateTicker_ = std::thread([this] { RateTicker(); });
  }
}

double OscarServer::RateNow() const {
  return options_.rateClock ? options_.rateClock() : NowMs();
}

void OscarServer::RateTicker() {
  std::unique_lock lock(mutex_);
  while (running_) {
    // The lock is dropped around CheckRates, which takes mutex_ itself and sends. The wait ends
    // early once Stop clears running_ and notifies.
    lock.unlock();
    CheckRates();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !running_; });
  }
}

void OscarServer::CheckRates() {
  // The sessions are copied so that sends happen without mutex_ held; a session removed meanwhile
  // stays alive through its shared_ptr.
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    sessions = sessions_;
  }
  for (const auto& s : sessions) {
    std::vector<std::string> notices;
    {
      std::lock_guard rateLock(s->rateMutex);
      if (s->rates) notices = s->rates->Idle(RateNow());
    }
    for (const std::string& notice : notices) {
      // At the first failed send, this session's remaining notices are dropped.
      if (!s->SendSnac(1, 0x0A, ReplyId(0), notice)) break;
      std::lock_guard lock(mutex_);
      ++rateNotices_;
      changed_.notify_all();
    }
  }
}

void OscarServer::Restart() {
  {
    std::lock_guard lock(mutex_);
    // Does nothing while running; otherwise Listen reuses the kept sockets.
    if (running_) return;
  }
  Listen();
  Note("restarted");
}

void OscarServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    // The order matters. The ticker is joined first. The eventfd then wakes both accept loops, and
    // the listening sockets are shut down only after those threads have left poll. Session sockets
    // and workers come last, so no new worker is added while the list is being taken.
    if (!running_) return;
    running_ = false;
    changed_.notify_all();
  }
  if (rateTicker_.joinable()) rateTicker_.join();
  // The eventfd stays readable until both loops have seen it; the read at the end resets it, so
  // after Restart the loops do not return at once.
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  loginListener_->thread.join();
  bosListener_->thread.join();
  // Shut down rather than closed: a connect is refused, and the ports stay this server's for
  // Restart. Not reusable meanwhile, or another socket that asks for reuse could bind them.
  const int zero = 0;
  for (const Listener* listener : {loginListener_.get(), bosListener_.get()}) {
    ::shutdown(listener->fd, SHUT_RDWR);
    ::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &zero, sizeof zero);
  }
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    // Shutdown makes each session's pending read fail, so its thread runs Finish and ends.
    for (auto& s : sessions_) s->peer.Shutdown();
    workers.swap(workers_);
  }
  // Joined outside mutex_, because Finish takes it.
  for (auto& w : workers) w.thread.join();
  std::uint64_t drained;
  (void)!::read(wakeFd_, &drained, sizeof drained);
  Note("stopped");
}

void OscarServer::AcceptLoop(Listener* listener, bool bos) {
  for (;;) {
    pollfd fds[2] = {{listener->fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // poll waits without a timeout. EINTR retries; any other error ends the loop.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the eventfd means Stop.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) {
      // POLLERR or POLLNVAL on the listener ends the loop; other events without input are ignored.
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
      continue;
    }
    const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The send timeout bounds each write to a client that stops reading, so a relay from another
    // session does not wait on it forever.
    timeval tv{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Small frames go out at once, so the service adds no delay to what a test measures.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto session = std::make_shared<Session>(fd, bos, options_.flapPieceSize);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // sessions_ and workers_ change under one lock, so Stop finds a worker for every session it
    // shuts down.
    std::lock_guard lock(mutex_);
    // Join the threads of sessions that have ended, so a long test does not pile them up.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    sessions_.push_back(session);
    ++(bos ? bosConnections_ : loginConnections_);
    // The lambda holds its own reference to the session, which lives until Finish has removed it
    // and the thread ends.
    workers_.push_back({std::thread([this, session, done] {
                          if (session->bos) {
                            RunBos(session);
                          } else {
                            RunLogin(session);
                          }
                          Finish(session);
                          *done = true;
                        }),
                        done});
  }
}

void OscarServer::Finish(const std::shared_ptr<Session>& s) {
  // online is cleared before AnnounceOffline, so its check for another online session of the
  // account does not count this one.
  bool wasOnline;
  {
    std::lock_guard lock(mutex_);
    wasOnline = s->online;
    s->online = false;
    s->ended = true;
    changed_.notify_all();
  }
  if (wasOnline) AnnounceOffline(s->uin);
  // A FIN first, so that what was sent last still reaches a client that is reading.
  s->peer.Close();
  // Waits up to kDrain for the client's side to end before the socket is torn down.
  s->peer.ReadToEnd(kDrain);
  s->peer.Shutdown();
  std::lock_guard lock(mutex_);
  // FLAPs of a connection that never named an account are filed under UIN 0.
  if (!s->identified && !s->pending.empty()) {
    auto& unknown = received_[0];
    unknown.insert(unknown.end(), s->pending.begin(), s->pending.end());
    s->pending.clear();
  }
  // Removed last, so until the drain is over the session still counts among sessions_.
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), s), sessions_.end());
  changed_.notify_all();
}

// --- Login server ---

void OscarServer::RunLogin(const std::shared_ptr<Session>& s) {
  if (!s->Send(1, U32(1))) return;
  if (HangUpAt(LoginStep::kLoginHello)) return;
  for (;;) {
    auto flap = s->ReadFlap(options_.idleTimeout);
    if (!flap) {
      Note("login: connection closed or idle");
      return;
    }
    const auto& [channel, data] = *flap;
    // Every FLAP is recorded before it is acted on, including the goodbye.
    Record(s, channel, data);
    if (channel == 4) {
      Note("login: goodbye");
      return;
    }
    // Channel 1 with more than the 4-byte version is the roasted-password login: TLV 1 holds the
    // UIN text and TLV 2 the roasted password.
    if (channel == 1 && data.size() > 4) {
      const auto tlvs = ParseTlvs(std::string_view(data).substr(4));
      const auto uinText = tlvs ? FindTlv(*tlvs, 1) : std::nullopt;
      const auto named = uinText ? ParseUin(*uinText) : std::nullopt;
      const auto roasted = tlvs ? FindTlv(*tlvs, 2) : std::nullopt;
      if (!named || !roasted) {
        Note("login: identification without UIN or password: " + Hex(data));
        return;
      }
      const std::uint32_t uin = *named;
      // The FLAPs so far are filed under this UIN even if the password then turns out wrong.
      Identify(s, uin);
      if (HangUpAt(LoginStep::kLoginIdent)) return;
      bool passwordOk;
      {
        std::lock_guard lock(mutex_);
        const auto it = accounts_.find(uin);
        // An unknown UIN and a wrong password both leave passwordOk false; LoginReply tells the
        // two apart.
        passwordOk = it != accounts_.end() && it->second == Unroast(*roasted);
      }
      if (!LoginReply(s, uin, passwordOk, false, 0)) return;
      // Without a planned close, the connection stays open until the client leaves or goes idle.
      if (options_.closeAfterLoginReply || HangUpAt(LoginStep::kLoginReply)) return;
      continue;
    }
    if (channel != 2) continue;
    Reader r(data);
    const std::uint16_t family = r.U16();
    const std::uint16_t subtype = r.U16();
    r.U16();
    const std::uint32_t requestId = r.U32();
    // Only family 0x17 is handled; other SNACs are recorded and ignored.
    if (!r.Ok() || family != 0x17) continue;
    if (subtype == 0x04) {
      // Registration picks the answer's subtype and body. The connection stays unidentified, so
      // its FLAPs remain pending.
      const auto [answer, reply] = Registration(r.Rest());
      if (!s->SendSnac(0x17, answer, ReplyId(requestId), reply)) return;
      continue;
    }
    // (17,06) asks for the key; (17,02) logs in with the digest in TLV 0x25.
    if (subtype != 0x06 && subtype != 0x02) continue;
    const auto tlvs = ParseTlvs(r.Rest());
    const auto uinText = tlvs ? FindTlv(*tlvs, 1) : std::nullopt;
    const auto named = uinText ? ParseUin(*uinText) : std::nullopt;
    const auto digest = tlvs ? FindTlv(*tlvs, 0x25) : std::nullopt;
    if (!named || (subtype == 0x02 && !digest)) {
      Note("login: MD5 packet without UIN or digest: " + Hex(data));
      return;
    }
    const std::uint32_t uin = *named;
    Identify(s, uin);
    if (HangUpAt(LoginStep::kLoginIdent)) return;
    if (subtype == 0x06) {
      // The request is recorded and left unanswered, and the connection keeps reading.
      if (!options_.answerMd5Key) {
        Note("login: MD5 key request left unanswered");
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        // Example: serial 1 gives 1000000007 + 7919 = "1000007926". A second key request on the
        // same connection replaces the key.
        s->key = std::to_string(1000000007u + 7919u * ++serial_);
      }
      if (!s->SendSnac(0x17, 0x07, ReplyId(requestId), Wstr(s->key))) return;
      if (HangUpAt(LoginStep::kLoginKey)) return;
      continue;
    }
    bool passwordOk = false;
    {
      std::lock_guard lock(mutex_);
      const auto it = accounts_.find(uin);
      // The digest must equal MD5(key + MD5(password) + kMd5Tail); with no key from (17,06), every
      // digest fails.
      passwordOk = it != accounts_.end() && !s->key.empty() &&
                   *digest == Md5(s->key + Md5(it->second) + std::string(kMd5Tail));
    }
    if (!LoginReply(s, uin, passwordOk, true, requestId)) return;
    if (options_.closeAfterLoginReply || HangUpAt(LoginStep::kLoginReply)) return;
  }
}

// Picks the reply in order: a hand-made one from SetLoginReply, then the code from SetLoginError,
// then 1 for an unknown UIN, then 5 for a bad password, else a new cookie. The choice is made
// under mutex_; the reply is built and sent outside it.
bool OscarServer::LoginReply(const std::shared_ptr<Session>& s, std::uint32_t uin, bool passwordOk,
                             bool md5, std::uint32_t requestId) {
  const std::string uinText = std::to_string(uin);
  std::string tlvs;
  std::optional<std::uint16_t> error;
  bool handMade = false;
  {
    std::lock_guard lock(mutex_);
    if (loginReply_) {
      handMade = true;
      tlvs = *loginReply_;
      // A cookie in a hand-made reply is honoured, so such a reply can still lead on.
      const auto parsed = ParseTlvs(tlvs);
      // The cookie TLV of a hand-made reply is mapped to this UIN, so the messaging side accepts
      // it.
      if (const auto cookie = parsed ? FindTlv(*parsed, 6) : std::nullopt) cookies_[*cookie] = uin;
    } else if (loginError_) {
      error = *loginError_;
    } else if (accounts_.count(uin) == 0) {
      error = 1;
    } else if (!passwordOk) {
      error = 5;
    }
  }
  if (handMade) {
    Note("login " + uinText + ": hand-made reply " + Hex(tlvs));
  } else if (error) {
    tlvs = Tlv(1, uinText);
    // extraLoginTlvs adds TLVs 4 and 0x8E around the error code.
    if (options_.extraLoginTlvs)
      tlvs += Tlv(4, "http://127.0.0.1/why?code=" + std::to_string(*error));
    tlvs += Tlv(8, U16(*error));
    if (options_.extraLoginTlvs) tlvs += Tlv(0x8E, U8(0));
    Note("login " + uinText + ": refused with code " + std::to_string(*error));
  } else {
    const std::string cookie = NewCookie();
    {
      std::lock_guard lock(mutex_);
      // The cookie is in cookies_ before the reply goes out, so a client that reaches the
      // messaging port at once finds it.
      cookies_[cookie] = uin;
    }
    if (options_.extraLoginTlvs) {
      // The same three TLVs as below, but among others and in another order, with TLV 1 no longer
      // first.
      tlvs = Tlv(0x8E, U8(0)) + Tlv(6, cookie) + Tlv(0x54, "http://127.0.0.1/password") +
             Tlv(5, BosAddress()) + Tlv(0x11, "bot@example.org") + Tlv(1, uinText) +
             Tlv(0x13, U16(3)) + Tlv(0x40, U16(1));
    } else {
      tlvs = Tlv(1, uinText) + Tlv(5, BosAddress()) + Tlv(6, cookie);
    }
    Note("login " + uinText + ": accepted, cookie of " + std::to_string(cookie.size()) + " bytes");
  }
  // An MD5 login is answered with (17,03) carrying its request id; a roasted login gets a
  // channel-4 FLAP.
  return md5 ? s->SendSnac(0x17, 0x03, ReplyId(requestId), tlvs) : s->Send(4, tlvs);
}

// --- Messaging server ---

void OscarServer::RunBos(const std::shared_ptr<Session>& s) {
  if (!s->Send(1, U32(1))) return;
  if (HangUpAt(LoginStep::kBosHello)) return;
  for (;;) {
    auto flap = s->ReadFlap(options_.idleTimeout);
    if (!flap) {
      Note("bos: closed or idle before the cookie");
      return;
    }
    const auto& [channel, data] = *flap;
    Record(s, channel, data);
    if (channel == 4) {
      Note("bos: goodbye before the cookie");
      return;
    }
    // Until a cookie is redeemed, only channel-1 FLAPs with TLVs are examined; other FLAPs are
    // recorded and skipped.
    if (channel != 1 || data.size() <= 4) continue;
    const auto tlvs = ParseTlvs(std::string_view(data).substr(4));
    const auto cookie = tlvs ? FindTlv(*tlvs, 6) : std::nullopt;
    std::optional<std::uint32_t> uin;
    if (cookie) {
      std::lock_guard lock(mutex_);
      const auto it = cookies_.find(*cookie);
      if (it != cookies_.end()) {
        uin = it->second;
        // Single use: a second connection with the same cookie is hung up on.
        cookies_.erase(it);
      }
    }
    if (!uin) {
      Note("bos: unknown cookie in " + Hex(data));
      return;
    }
    {
      // The client said goodbye to the login server before it came here: let that connection's
      // thread record it first, so the account's FLAPs keep the order in which they were sent.
      std::unique_lock lock(mutex_);
      // Waits at most kLoginLinger; if the login connection is still open after that, it goes on
      // anyway.
      changed_.wait_for(lock, kLoginLinger, [&] {
        return std::none_of(sessions_.begin(), sessions_.end(), [&](const auto& other) {
          return !other->bos && !other->ended && other->identified && other->uin == *uin;
        });
      });
    }
    // The cookie FLAP was recorded as pending, and it moves to the account here together with the
    // rest.
    Identify(s, *uin);
    break;
  }
  if (HangUpAt(LoginStep::kBosCookie)) return;
  const std::uint32_t uin = s->uin;  // fixed from here on
  // strangeSnacs sends an unasked (0B,02) and a second (01,03), sends each set-up answer twice,
  // and sets the top bit of reply ids (ReplyId).
  const bool strange = options_.strangeSnacs;
  if (!s->SendSnac(1, 3, ReplyId(0), Families())) return;
  if (strange) {
    s->SendSnac(0x0B, 0x02, ReplyId(0), U16(1));
    s->SendSnac(1, 3, ReplyId(0), Families());
  }
  if (HangUpAt(LoginStep::kBosFamilies)) return;
  // The answers to the set-up requests; the odd server sends each twice.
  auto answer = [&](std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
                    const std::string& body) {
    const bool ok = s->SendSnac(family, subtype, ReplyId(requestId), body);
    if (strange) s->SendSnac(family, subtype, ReplyId(requestId), body);
    return ok;
  };
  bool motdSent = false;
  for (;;) {
    auto flap = s->ReadFlap(options_.idleTimeout);
    if (!flap) {
      Note("bos " + std::to_string(uin) + ": connection closed or idle");
      return;
    }
    // A session marked closing by Kick, HangUp or a newer login stops at its next read, without
    // recording that FLAP.
    if (s->closing) return;
    const auto& [channel, data] = *flap;
    Record(s, channel, data);
    if (channel == 4) {
      {
        std::lock_guard lock(mutex_);
        // Counts channel-4 FLAPs on messaging connections only; a goodbye to the login server is
        // not counted.
        ++goodbyes_[uin];
        changed_.notify_all();
      }
      Note("bos " + std::to_string(uin) + ": goodbye");
      return;
    }
    // Channel 5 matters here only for a planned hang-up.
    if (channel == 5 && HangUpAt(LoginStep::kKeepAlive)) return;
    if (channel != 2) continue;
    Reader r(data);
    const std::uint16_t family = r.U16();
    const std::uint16_t subtype = r.U16();
    r.U16();
    const std::uint32_t requestId = r.U32();
    if (!r.Ok()) continue;
    const std::string body = r.Rest();
    // The same family << 16 | subtype form that RateLimits.snacs uses.
    const auto snac = static_cast<std::uint32_t>(family) << 16 | subtype;
    std::optional<RateEnforcer::Verdict> verdict;
    std::string notice;
    {
      std::lock_guard rateLock(s->rateMutex);
      // Once rates exist, every SNAC goes through Arrive, which passes those outside the class.
      if (s->rates) verdict = s->rates->Arrive(snac, RateNow(), notice);
    }
    if (verdict) {
      const auto& members = options_.rateLimits->snacs;
      // The notice goes out before the SNAC is answered or dropped.
      if (!notice.empty() && !s->SendSnac(1, 0x0A, ReplyId(0), notice)) return;
      if (std::find(members.begin(), members.end(), snac) != members.end()) {
        std::lock_guard lock(mutex_);
        rateJudged_ += 1;
        rateNotices_ += notice.empty() ? 0 : 1;
        changed_.notify_all();
      }
      // A dropped SNAC gets no answer; a close returns, and Finish ends the connection.
      if (*verdict != RateEnforcer::Verdict::kPass) {
        const bool close = *verdict == RateEnforcer::Verdict::kClose;
        {
          std::lock_guard lock(mutex_);
          ++(close ? rateCloses_ : rateDrops_);
        }
        Note("bos " + std::to_string(uin) + (close ? ": rate level below disconnect, closed"
                                                   : ": rate limit exceeded, SNAC dropped"));
        if (close) return;
        continue;
      }
    }
    switch (snac) {
      case 0x00010017:
        if (!s->SendSnac(1, 0x18, ReplyId(requestId), Versions())) return;
        if (HangUpAt(LoginStep::kBosVersions)) return;
        // The MOTD goes at most once per connection, after the first versions answer.
        if (options_.sendMotd && !motdSent) {
          motdSent = true;
          if (!s->SendSnac(1, 0x13, ReplyId(0), Motd())) return;
          if (HangUpAt(LoginStep::kBosMotd)) return;
        }
        break;
      case 0x00010006:
        if (options_.rateLimits) {
          std::string announcement;
          {
            std::lock_guard lock(s->rateMutex);
            // Each (01,06) builds a new enforcer, which sets the level back to max at this moment.
            s->rates = std::make_unique<RateEnforcer>(*options_.rateLimits, RateNow());
            announcement = s->rates->Announcement();
          }
          if (!s->SendSnac(1, 7, ReplyId(requestId), announcement)) return;
        } else if (!s->SendSnac(1, 7, ReplyId(requestId), Rates())) {
          return;
        }
        if (HangUpAt(LoginStep::kBosRates)) return;
        break;
      case 0x00010008:
        // Without secondMotd, (01,08) gets no reply.
        if (options_.secondMotd && !s->SendSnac(1, 0x13, ReplyId(0), Motd())) return;
        break;
      case 0x0001000E:
        if (!answer(1, 0x0F, requestId, SelfInfo(uin))) return;
        break;
      case 0x00130002:
        if (!answer(0x13, 3, requestId, Tlv(4, U16(1000) + U16(200) + U16(200) + U16(200)))) return;
        break;
      case 0x00020002:
        if (!answer(2, 3, requestId, Tlv(1, U16(0x400)) + Tlv(2, U16(0x10)) + Tlv(3, U16(0x0A))))
          return;
        break;
      case 0x00030002:
        if (!answer(3, 3, requestId, Tlv(1, U16(600)) + Tlv(2, U16(750)) + Tlv(3, U16(512))))
          return;
        break;
      case 0x00040004:
        if (!answer(4, 5, requestId,
                    U16(2) + U32(3) + U16(512) + U16(999) + U16(999) + U32(0) + U16(0)))
          return;
        break;
      case 0x00090002:
        if (!s->SendSnac(9, 3, ReplyId(requestId), Tlv(1, U16(0xA0)) + Tlv(2, U16(0xA0)))) return;
        if (HangUpAt(LoginStep::kBosPrivacy)) return;
        break;
      case 0x00010002:
        // (01,02) is the client's ready; only from here does the session count as online.
        GoOnline(s);
        if (HangUpAt(LoginStep::kLoggedIn)) return;
        if (strange) {
          s->SendSnac(1, 0x0F, ReplyId(0), SelfInfo(uin));
          s->SendSnac(0x22, 0x03, ReplyId(0), U16(0));
        }
        break;
      case 0x00010004:
        if (const auto redirect = RedirectBody(uin, body)) {
          // Sent with SNAC flags 0x8000. When RedirectBody gives nothing, the request stays
          // unanswered.
          if (!s->Send(2, SnacHeader(1, 5, ReplyId(requestId), 0x8000) + *redirect)) return;
        }
        break;
      case 0x0001001E:
      case 0x00030004:
      case 0x00030005:
        // Presence tells the three SNACs apart by subtype alone: 0x1E, 0x04 and 0x05.
        Presence(s, subtype, body);
        break;
      case 0x00010011:
      case 0x00020004:
        OwnDetails(s, snac, body);
        break;
      case 0x00040006:
      case 0x0004000B:
      case 0x00040014:
        if (snac == 0x00040006 && HangUpAt(LoginStep::kClientMessage)) return;
        // Messages sent before (01,02) are recorded but not relayed.
        if (Online(s)) Relay(s, subtype, requestId, body);
        break;
      case 0x00150002:
        // HandleMeta returns false only after a failed send or a planned hang-up, and that ends
        // the session.
        if (Online(s) && !HandleMeta(s, requestId, body)) return;
        break;
      case 0x00130004:
      case 0x00130005:
      case 0x00130008:
      case 0x00130009:
      case 0x0013000A:
        if (Online(s)) HandleSsi(s, subtype, requestId, body);
        break;
      case 0x00130018:
      case 0x0013001A:
        if (Online(s)) RelayAuth(s, subtype, body);
        break;
      default:
        break;
    }
  }
}

void OscarServer::GoOnline(const std::shared_ptr<Session>& s) {
  // Older sessions of the account lose online under the same lock that sets this session online.
  // When their Finish runs it sees them offline and announces nothing, so watchers never hear an
  // offline for the account.
  std::vector<std::shared_ptr<Session>> older;
  {
    std::lock_guard lock(mutex_);
    for (const auto& other : sessions_) {
      if (other != s && other->bos && other->online && other->uin == s->uin) {
        other->online = false;
        older.push_back(other);
      }
    }
    s->online = true;
    // Seconds since the epoch, cut to 32 bits; sent as TLV 3.
    s->onlineSince = static_cast<std::uint32_t>(std::time(nullptr));
    ++logins_[s->uin];
    changed_.notify_all();
  }
  Note("bos " + std::to_string(s->uin) + ": online");
  for (const auto& other : older) {
    other->closing = true;
    other->Send(4, Tlv(9, U16(1)) + Tlv(0x0B, "http://127.0.0.1/elsewhere"));
    other->peer.Close();
    Note("bos " + std::to_string(s->uin) + ": older session signed off");
  }
  if (!options_.presence) return;
  AnnounceOnline(s);
  std::vector<std::uint32_t> listed;
  {
    std::lock_guard lock(mutex_);
    listed = s->contacts;
  }
  // Sends this session the info of every listed account that is already online.
  TellOnline(s, listed);
}

// --- Presence ---

// The items of TLV 0x1D as others get them: the avatar of the account's list
// item (id 1, flags 1, the MD5), the status note as the client set it, and its
// mood item (id 0x0E, flags 0) as id 0x0D with flags 4, last.
std::string OscarServer::ExtendedStatus(const Session& s) const {
  // Runs with mutex_ held, from OnlineInfo, since it reads ssi_ and the session's extStatus.
  std::string items;
  const auto list = ssi_.find(s.uin);
  if (list != ssi_.end()) {
    for (const SsiItem& item : list->second) {
      const auto tlvs = item.type == 20 ? ParseTlvs(item.data) : std::nullopt;
      const auto hash = tlvs ? FindTlv(*tlvs, 0xD5) : std::nullopt;
      // Only type-20 items whose TLV 0xD5 is 18 bytes count. Their first byte is dropped, and the
      // other 17 follow id 1 and flags 1.
      if (hash && hash->size() == 18) items += U16(1) + U8(1) + hash->substr(1);
    }
  }
  std::string mood;
  Reader r(s.extStatus);
  // A malformed item ends the walk, and items read before it are kept. When several 0x0E items
  // appear, only the last becomes the mood.
  while (!r.AtEnd()) {
    const std::uint16_t id = r.U16();
    const std::uint8_t flags = r.U8();
    const std::string value = r.Bstr();
    if (!r.Ok()) break;
    if (id == 0x0E) {
      mood = U16(0x0D) + U8(4) + Bstr(value);
    } else {
      items += U16(id) + U8(flags) + Bstr(value);
    }
  }
  return items + mood;
}

// The body of (03,0B): UIN, warning level 0, a TLV count, then the TLVs. Optional TLVs are left
// out when unset, so the count varies.
std::string OscarServer::OnlineInfo(const Session& s) const {
  std::vector<std::string> tlvs = {Tlv(1, U16(0x0050))};
  if (s.dcInfo) tlvs.push_back(Tlv(0x0C, *s.dcInfo));
  tlvs.push_back(Tlv(0x0A, U32(0x7F000001)));  // the address a loopback server sees
  tlvs.push_back(Tlv(6, U32(s.status)));
  tlvs.push_back(Tlv(3, U32(s.onlineSince)));
  // Sent in minutes: 150 idle seconds give 2.
  if (s.idleSeconds != 0) tlvs.push_back(Tlv(4, U16(static_cast<std::uint16_t>(s.idleSeconds / 60))));
  if (!s.caps.empty()) tlvs.push_back(Tlv(0x0D, s.caps));
  const std::string extended = ExtendedStatus(s);
  if (!extended.empty()) tlvs.push_back(Tlv(0x1D, extended));
  std::string out =
      Bstr(std::to_string(s.uin)) + U16(0) + U16(static_cast<std::uint16_t>(tlvs.size()));
  for (const auto& tlv : tlvs) out += tlv;
  return out;
}

std::vector<std::shared_ptr<OscarServer::Session>> OscarServer::WatchersLocked(
    std::uint32_t uin) const {
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& other : sessions_) {
    if (other->bos && other->online && other->uin != uin &&
        std::find(other->contacts.begin(), other->contacts.end(), uin) != other->contacts.end()) {
      out.push_back(other);
    }
  }
  return out;
}

void OscarServer::AnnounceOnline(const std::shared_ptr<Session>& s) {
  std::vector<std::shared_ptr<Session>> watchers;
  std::string info;
  {
    std::lock_guard lock(mutex_);
    // A session that has gone offline since is not announced.
    if (!s->online) return;
    watchers = WatchersLocked(s->uin);
    info = OnlineInfo(*s);
  }
  // Sent outside the lock; failed sends are ignored.
  for (const auto& w : watchers) {
    w->SendSnac(3, 0x0B, ReplyId(0), info);
    Note("bos " + std::to_string(w->uin) + ": told " + std::to_string(s->uin) + " is online");
  }
}

void OscarServer::TellOnline(const std::shared_ptr<Session>& s,
                             const std::vector<std::uint32_t>& uins) {
  std::vector<std::string> infos;
  {
    std::lock_guard lock(mutex_);
    for (const std::uint32_t uin : uins) {
      // Searching from the back finds each account's newest online session; the infos are built
      // under the lock and sent outside it.
      for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        if ((*it)->bos && (*it)->online && (*it)->uin == uin && *it != s) {
          infos.push_back(OnlineInfo(**it));
          break;
        }
      }
    }
  }
  for (const auto& info : infos) s->SendSnac(3, 0x0B, ReplyId(0), info);
}

void OscarServer::AnnounceOffline(std::uint32_t uin) {
  if (!options_.presence) return;
  std::vector<std::shared_ptr<Session>> watchers;
  {
    std::lock_guard lock(mutex_);
    // Another session of the account is still online: nothing changed for the others.
    if (std::any_of(sessions_.begin(), sessions_.end(),
                    [uin](const auto& o) { return o->bos && o->online && o->uin == uin; })) {
      return;
    }
    watchers = WatchersLocked(uin);
  }
  // (03,0C) carries only the UIN, warning 0 and a single TLV 1.
  const std::string body = Bstr(std::to_string(uin)) + U16(0) + U16(1) + Tlv(1, U16(0x0050));
  for (const auto& w : watchers) {
    w->SendSnac(3, 0x0C, ReplyId(0), body);
    Note("bos " + std::to_string(w->uin) + ": told " + std::to_string(uin) + " is offline");
  }
}

void OscarServer::Presence(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                           const std::string& body) {
  if (subtype == 0x1E) {
    const auto tlvs = ParseTlvs(body);
    if (!tlvs) {
      Note("bos: malformed (01,1E): " + Hex(body));
      return;
    }
    const auto status = FindTlv(*tlvs, 6);
    const auto dc = FindTlv(*tlvs, 0x0C);
    const auto extended = FindTlv(*tlvs, 0x1D);
    // Nothing others would see changes.
    if (!status && !dc && !extended) return;
    {
      std::lock_guard lock(mutex_);
      if (status) {
        Reader r(*status);
        s->status = r.U32();
      }
      if (dc) s->dcInfo = *dc;
      if (extended) s->extStatus = *extended;
      changed_.notify_all();
    }
    // Any change is announced again in full through OnlineInfo.
    if (options_.presence) AnnounceOnline(s);
    return;
  }
  Reader r(body);
  std::vector<std::uint32_t> uins;
  // The body is a run of byte-length UINs. Entries that are not numbers are skipped, and a
  // truncated entry ends the list.
  while (!r.AtEnd()) {
    const auto uin = ParseUin(r.Bstr());
    if (!r.Ok()) break;
    if (uin) uins.push_back(*uin);
  }
  std::vector<std::uint32_t> added;
  bool online;
  {
    std::lock_guard lock(mutex_);
    auto& contacts = s->contacts;
    for (const std::uint32_t uin : uins) {
      const auto it = std::find(contacts.begin(), contacts.end(), uin);
      // Adds ignore UINs already listed and removals ignore absent ones; only newly added UINs are
      // answered with online info.
      if (subtype == 0x04 && it == contacts.end()) {
        contacts.push_back(uin);
        added.push_back(uin);
      } else if (subtype == 0x05 && it != contacts.end()) {
        contacts.erase(it);
      }
    }
    online = s->online;
    changed_.notify_all();
  }
  // Before (01,02) the list is only kept; GoOnline sends the infos later.
  if (online && options_.presence) TellOnline(s, added);
}

void OscarServer::OwnDetails(const std::shared_ptr<Session>& s, std::uint32_t snac,
                            const std::string& body) {
  if (snac == 0x00010011) {
    Reader r(body);
    const std::uint32_t idle = r.U32();
    if (!r.Ok()) return;
    std::lock_guard lock(mutex_);
    s->idleSeconds = idle;
    return;  // others learn it with the status that follows
  }
  const auto tlvs = ParseTlvs(body);
  const auto caps = tlvs ? FindTlv(*tlvs, 5) : std::nullopt;
  // A (02,04) without TLV 5 changes nothing and announces nothing.
  if (!caps) return;
  {
    std::lock_guard lock(mutex_);
    s->caps = *caps;
  }
  if (options_.presence) AnnounceOnline(s);
}

void OscarServer::Relay(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                        std::uint32_t requestId, const std::string& body) {
  if (subtype == 0x06) {
    RelayMessage(s, requestId, body);
    return;
  }
  // (04,0B) and (04,14): cookie, channel, the other side's UIN, the rest as it is.
  Reader r(body);
  // An 8-byte cookie, the channel word and a byte-length UIN. In the relayed SNAC the sender's UIN
  // replaces the recipient's, and the rest passes unchanged.
  const std::string cookie = r.Bytes(8);
  const std::uint16_t channel = r.U16();
  const auto to = ParseUin(r.Bstr());
  const std::string rest = r.Rest();
  if (!r.Ok() || !to) {
    Note("bos: cannot relay (04," + std::to_string(subtype) + "): " + Hex(body));
    return;
  }
  const auto target = NewestOnline(*to);
  // A recipient with no online session drops it silently.
  if (!target) return;
  target->SendSnac(4, subtype, ReplyId(0),
                   cookie + U16(channel) + Bstr(std::to_string(s->uin)) + rest);
}

void OscarServer::RelayMessage(const std::shared_ptr<Session>& s, std::uint32_t requestId,
                               const std::string& body) {
  Reader r(body);
  SentMessage m;
  m.from = s->uin;
  m.body = body;
  m.cookie = r.Bytes(8);
  m.channel = r.U16();
  const std::string recipient = r.Bstr();
  // A recipient that is not a number becomes UIN 0, which no session has, so the message is not
  // delivered.
  m.to = ParseUin(recipient).value_or(0);
  const auto tlvs = ParseTlvs(r.Rest());
  if (!r.Ok() || !tlvs) {
    Note("bos: malformed (04,06): " + Hex(body));
    return;
  }
  // Only the presence of TLV 3 and TLV 6 counts, not their content.
  m.ackRequested = FindTlv(*tlvs, 3).has_value();
  m.storeOffline = FindTlv(*tlvs, 6).has_value();
  std::optional<std::string> payload;
  if (m.channel == 1) {
    // The text of every id-1 fragment is joined, and the charset recorded is the first fragment's.
    payload = FindTlv(*tlvs, 2);
    Reader f(payload.value_or(""));
    bool first = true;
    while (!f.AtEnd()) {
      const std::uint8_t id = f.U8();
      f.U8();
      Reader t(f.Wstr());
      if (!f.Ok()) break;
      if (id != 1) continue;
      const std::uint16_t charset = t.U16();
      t.U16();
      const std::string text = t.Rest();
      if (first) m.charset = charset;
      first = false;
      m.text += text;
      // text8bit is the Windows-1251 form: UCS-2BE is converted, charset 0 is converted only when
      // it is valid UTF-8, and anything else is kept as it is.
      m.text8bit += charset == 2                      ? Ucs2BeToCp1251(text)
                    : charset == 0 && LooksUtf8(text) ? Utf8ToCp1251(text)
                                                      : text;
    }
  } else if (m.channel == 2) {
    payload = FindTlv(*tlvs, 5);
    Reader v(payload.value_or(""));
    // Skips a 2-byte word, the 8-byte cookie and the 16-byte capability, the same layout
    // DeliverMessage builds.
    v.Skip(2 + 8 + 16);
    const auto inner = ParseTlvs(v.Rest());
    const auto data = inner ? FindTlv(*inner, 0x2711) : std::nullopt;
    Reader e(data.value_or(""));
    // The inner data must start with a little-endian length of 27 and that many bytes, then a
    // length-prefixed block; otherwise type, flags and text stay empty.
    if (e.U16Le() == 27 && e.Skip(27)) {
      e.Skip(e.U16Le());
      m.messageType = e.U8();
      m.messageFlags = e.U8();
      e.Skip(4);
      m.text = e.Lnts();
      m.text8bit = LooksUtf8(m.text) ? Utf8ToCp1251(m.text) : m.text;
    }
  } else if (m.channel == 4) {
    // A 4-byte little-endian UIN, type, flags and a length-prefixed text, which is kept as it is.
    payload = FindTlv(*tlvs, 5);
    Reader v(payload.value_or(""));
    v.U32Le();
    m.messageType = v.U8();
    m.messageFlags = v.U8();
    m.text = v.Lnts();
    m.text8bit = m.text;
  }
  const std::string fromText = std::to_string(s->uin);
  // Without a payload TLV there is no delivery, even to an online recipient.
  const auto target = payload ? NewestOnline(m.to) : nullptr;
  std::string out;
  if (target) {
    out = m.cookie + U16(m.channel) + Bstr(fromText);
    if (m.channel == 1) {
      // reencodeTexts rewrites the fragments for the recipient only; the record keeps the original
      // bytes.
      out += UserInfo() + Tlv(2, options_.reencodeTexts ? ReencodeFragments(*payload) : *payload);
    } else if (m.channel == 2) {
      out += UserInfo() + Tlv(5, *payload);
    } else {
      // No user info on channel 4: its reader looks for TLV 5 right after the warning level.
      out += U16(0) + U16(0) + Tlv(5, *payload);
    }
  }
  // Writes the record, or puts it right at `index`. A message not delivered is kept in the same
  // step, so a test that sees the record sees it stored.
  const auto record = [&](std::optional<std::size_t> index) {
    std::optional<StoredMessage> kept;
    // Kept only when undelivered, flagged for storage and with a payload. Channel-1 messages are
    // stored as type 1 with flags 0.
    if (!m.delivered && m.storeOffline && payload) {
      kept.emplace();
      kept->from = m.from;
      kept->type = m.channel == 1 ? 1 : m.messageType;
      kept->flags = m.channel == 1 ? 0 : m.messageFlags;
      kept->text = options_.reencodeTexts ? Cp1251ToUtf8(m.text8bit) : m.text8bit;
      StampNow(*kept);
    }
    std::lock_guard lock(mutex_);
    // Stored only for registered accounts.
    if (kept && accounts_.count(m.to) != 0) stored_[m.to].push_back(std::move(*kept));
    if (index) {
      messages_[*index] = m;
    } else {
      index = messages_.size();
      messages_.push_back(m);
    }
    changed_.notify_all();
    return *index;
  };
  // Recorded before it goes out: a test that has heard the message finds it recorded.
  m.delivered = target != nullptr;
  const std::size_t index = record(std::nullopt);
  if (target && !target->SendSnac(4, 7, ReplyId(0), out)) {
    m.delivered = false;
    record(index);
  }
  Note("bos " + fromText + ": message on channel " + std::to_string(m.channel) + " to " +
       recipient + (m.delivered ? " delivered" : " not delivered"));
  // Delivered with TLV 3: acknowledged. Undelivered with TLVs 6 and 3: acknowledged. Undelivered
  // without TLV 6: refused with code 4, whether or not TLV 3 is present.
  const bool acknowledge = m.delivered ? m.ackRequested : m.storeOffline && m.ackRequested;
  const bool refuse = !m.delivered && !m.storeOffline;
  const std::string ack = m.cookie + U16(static_cast<std::uint16_t>(m.channel)) + Bstr(recipient);
  if (acknowledge) s->SendSnac(4, 0x0C, ReplyId(requestId), ack);
  if (refuse) s->SendSnac(4, 1, ReplyId(requestId), U16(4));
}

// --- Stored messages, server-side list, authorization ---

bool OscarServer::HandleMeta(const std::shared_ptr<Session>& s, std::uint32_t requestId,
                             const std::string& body) {
  const auto tlvs = ParseTlvs(body);
  const auto chunk = tlvs ? FindTlv(*tlvs, 1) : std::nullopt;
  // TLV 1 holds a little-endian chunk: length, UIN, command, sequence. The UIN inside is ignored
  // in favour of the session's.
  Reader r(chunk.value_or(""));
  r.U16Le();
  r.U32Le();
  const std::uint16_t command = r.U16Le();
  const std::uint16_t sequence = r.U16Le();
  if (!chunk || !r.Ok()) {
    Note("bos: malformed (15,02): " + Hex(body));
    // A malformed request is logged, and the session goes on.
    return true;
  }
  const std::uint32_t uin = s->uin;
  const std::string uinText = std::to_string(uin);
  // 0x3E deletes only as many messages as the last 0x3C sent. Example: 3 sent, 2 more stored, then
  // 0x3E deletes 3 and keeps 2.
  if (command == 0x3E) {
    std::size_t deleted;
    {
      std::lock_guard lock(mutex_);
      auto& kept = stored_[uin];
      deleted = std::min(storedDelivered_[uin], kept.size());
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(deleted));
      storedDelivered_[uin] = 0;
      ++offlineDeletions_[uin];
      changed_.notify_all();
    }
    Note("bos " + uinText + ": " + std::to_string(deleted) + " stored messages deleted");
    return true;
  }
  if (command == 0x07D0) {
    // Each body that DirectoryReplies returns goes out as its own (15,03); the first failed send
    // ends the session.
    for (const std::string& reply : DirectoryReplies(uin, sequence, r.Rest())) {
      if (!s->SendSnac(0x15, 0x03, ReplyId(requestId), reply)) return false;
    }
    return true;
  }
  // Other commands get no reply.
  if (command != 0x3C) return true;
  if (HangUpAt(LoginStep::kOfflineRequest)) return false;
  std::vector<StoredMessage> messages;
  {
    std::lock_guard lock(mutex_);
    // A copy is sent, so the store can change while replies go out; storedDelivered_ marks how
    // many a later 0x3E may delete.
    messages = stored_[uin];
    storedDelivered_[uin] = messages.size();
    ++offlineRequests_[uin];
    changed_.notify_all();
  }
  Note("bos " + uinText + ": " + std::to_string(messages.size()) + " stored messages asked for");
  const auto reply = [&](std::uint16_t type, const std::string& data) {
    // Each reply chunk is the UIN, the type and the request's sequence, little-endian, after its
    // own length inside TLV 1.
    const std::string rest = U32Le(uin) + U16Le(type) + U16Le(sequence) + data;
    return s->SendSnac(0x15, 0x03, ReplyId(requestId),
                       Tlv(1, U16Le(static_cast<std::uint16_t>(rest.size())) + rest));
  };
  for (const StoredMessage& m : messages) {
    // One 0x41 per message: sender, year, month, day, hour, minute, type, flags and text.
    if (!reply(0x41, U32Le(m.from) + U16Le(m.year) + U8(m.month) + U8(m.day) + U8(m.hour) +
                         U8(m.minute) + U8(m.type) + U8(m.flags) + Lnts(m.text))) {
      return false;
    }
    if (HangUpAt(LoginStep::kOfflineStored)) return false;
  }
  // An empty store gets the closing 0x42 only with answerEmptyOfflineRequest; otherwise there is
  // no reply at all.
  if (messages.empty() && !options_.answerEmptyOfflineRequest) return true;
  return reply(0x42, U8(0));
}

bool OscarServer::SendFamily13(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                               std::uint32_t requestId, const std::string& body) {
  // versionBlocks sets SNAC flags 0x8000 and puts a 6-byte block, a length word then TLV 1, before
  // the body.
  if (!options_.versionBlocks) return s->SendSnac(0x13, subtype, ReplyId(requestId), body);
  return s->Send(
      2, SnacHeader(0x13, subtype, ReplyId(requestId), 0x8000) + U16(6) + Tlv(1, U16(2)) + body);
}

void OscarServer::HandleSsi(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                            std::uint32_t requestId, const std::string& body) {
  const std::uint32_t uin = s->uin;
  // (13,04) and (13,05) both get the whole stored list.
  if (subtype == 0x04 || subtype == 0x05) {
    std::string list;
    {
      std::lock_guard lock(mutex_);
      list = SsiList(ssi_[uin]);
    }
    SendFamily13(s, 0x06, requestId, list);
    return;
  }
  Reader r(body);
  std::string codes;
  std::vector<std::string> avatarRequests;
  // Each item is matched by group and id. 0x08 adds it (code 3 if it is there), 0x09 replaces it
  // and 0x0A deletes it (code 2 if it is absent). The codes return in item order in (13,0E), one
  // word each.
  while (!r.AtEnd()) {
    SsiItem item;
    item.name = r.Wstr();
    item.group = r.U16();
    item.id = r.U16();
    item.type = r.U16();
    // A deletion may end right after the type.
    if (!r.AtEnd()) item.data = r.Wstr();
    // A malformed item stops the batch without a code; earlier changes stay.
    if (!r.Ok()) {
      Note("bos " + std::to_string(uin) + ": malformed (13," + std::to_string(subtype) +
           "): " + Hex(body));
      break;
    }
    std::uint16_t code = 0;
    {
      std::lock_guard lock(mutex_);
      auto& items = ssi_[uin];
      const auto it = std::find_if(items.begin(), items.end(), [&](const SsiItem& other) {
        return other.group == item.group && other.id == item.id;
      });
      if (subtype == 0x08) {
        if (it != items.end()) {
          code = 3;
        } else {
          items.push_back(item);
        }
      } else if (it == items.end()) {
        code = 2;
      } else if (subtype == 0x09) {
        *it = item;
      } else {
        items.erase(it);
      }
      changed_.notify_all();
    }
    codes += U16(code);
    // Adds and updates may yield an avatar upload request, which is sent as (01,21) after the
    // (13,0E).
    if (subtype != 0x0A) {
      if (auto request = AvatarUploadRequest(item)) avatarRequests.push_back(std::move(*request));
    }
  }
  SendFamily13(s, 0x0E, requestId, codes);
  for (const auto& request : avatarRequests) s->Send(2, SnacHeader(1, 0x21, 0, 0x8000) + request);
}

void OscarServer::RelayAuth(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                            const std::string& body) {
  Reader r(body);
  const auto to = ParseUin(r.Bstr());
  // (13,18) carries the recipient and a reason; (13,1A) adds a decision byte, and decision 1 is
  // recorded as granted.
  const std::uint8_t decision = subtype == 0x1A ? r.U8() : 0;
  const std::string reason = r.Wstr();
  if (!r.Ok() || !to) {
    Note("bos: cannot relay (13," + std::to_string(subtype) + "): " + Hex(body));
    return;
  }
  const std::string from = std::to_string(s->uin);
  if (subtype == 0x1A) {
    std::lock_guard lock(mutex_);
    // Recorded even when the recipient is offline.
    authReplies_.push_back({s->uin, *to, decision == 1, reason});
    changed_.notify_all();
  }
  const auto target = NewestOnline(*to);
  Note("bos " + from + ": authorization " + (subtype == 0x18 ? "request" : "reply") + " to " +
       std::to_string(*to) + (target ? "" : " (offline, dropped)"));
  if (!target) return;
  if (subtype == 0x18) {
    // The recipient gets the sender in place of the recipient, and a trailing zero word.
    SendFamily13(target, 0x19, 0, Bstr(from) + Wstr(reason) + U16(0));
  } else {
    SendFamily13(target, 0x1B, 0, Bstr(from) + U8(decision) + Wstr(reason) + U16(0));
  }
}

void OscarServer::StoreMessage(std::uint32_t to, StoredMessage message) {
  std::lock_guard lock(mutex_);
  // Accepted for any UIN, even one with no account.
  stored_[to].push_back(std::move(message));
}

std::vector<StoredMessage> OscarServer::StoredFor(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = stored_.find(uin);
  return it == stored_.end() ? std::vector<StoredMessage>{} : it->second;
}

int OscarServer::OfflineRequests(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = offlineRequests_.find(uin);
  return it == offlineRequests_.end() ? 0 : it->second;
}

int OscarServer::OfflineDeletions(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = offlineDeletions_.find(uin);
  return it == offlineDeletions_.end() ? 0 : it->second;
}

void OscarServer::SetServerList(std::uint32_t uin, std::vector<SsiItem> items) {
  std::lock_guard lock(mutex_);
  ssi_[uin] = std::move(items);
}

std::vector<SsiItem> OscarServer::ServerList(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = ssi_.find(uin);
  return it == ssi_.end() ? std::vector<SsiItem>{} : it->second;
}

std::vector<AuthReply> OscarServer::AuthReplies() const {
  std::lock_guard lock(mutex_);
  return authReplies_;
}

// --- Injection ---

std::string OscarServer::ChannelOneTlv(const std::string& text8bit, std::uint16_t charset) const {
  std::string text = text8bit;
  // reencodeTexts always sends UTF-8 marked charset 0, whatever was asked; charset 2 is converted
  // to UCS-2BE; any other charset sends the 8-bit bytes.
  if (options_.reencodeTexts) {
    text = Cp1251ToUtf8(text8bit);
    charset = 0;
  } else if (charset == 2) {
    text = Cp1251ToUcs2Be(text8bit);
  }
  // Two fragments: id 5 version 1 holding the single byte 1, then id 1 version 1 with the charset,
  // a zero word and the text.
  return Tlv(2, U8(5) + U8(1) + Wstr(U8(1)) + U8(1) + U8(1) + Wstr(U16(charset) + U16(0) + text));
}

bool OscarServer::DeliverMessage(std::uint32_t from, std::uint32_t to, const std::string& text8bit,
                                 int channel, std::uint16_t charset) {
  // Goes to the newest messaging session of `to`, online or not. Returns false when there is none,
  // for an unsupported channel or on a failed send. Nothing is recorded in messages_.
  const auto target = NewestBos(to);
  if (!target) return false;
  std::uint32_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = ++serial_;
  }
  const auto id = static_cast<std::uint16_t>(serial);
  // Example: serial 5 makes the first four bytes U32(0x10000005) and the id 5.
  const std::string cookie = U32(0x10000000u + serial) + U16(id) + U16(0);
  const std::string fromText = std::to_string(from);
  std::string body = cookie + U16(static_cast<std::uint16_t>(channel)) + Bstr(fromText);
  if (channel == 1) {
    body += UserInfo() + ChannelOneTlv(text8bit, charset);
  } else if (channel == 2) {
    // The layout RelayMessage parses: the length 27 with 27 bytes, a 14-byte block, type 1, flags
    // 0, two zero words, then the text.
    const std::string inner = U16Le(27) + U16Le(8) + std::string(16, '\0') + U16(0) + U32Le(3) +
                              U8(0) + U16(id) + U16Le(14) + U16(id) + std::string(12, '\0') +
                              U8(1) + U8(0) + U16Le(0) + U16Le(0) + Lnts(text8bit) + U32(0) +
                              U32(0xFFFFFF00);
    const std::string rendezvous =
        U16(0) + cookie + RelayCap() + Tlv(0x0A, U16(1)) + Tlv(0x0F, "") + Tlv(0x2711, inner);
    body += UserInfo() + Tlv(5, rendezvous);
  } else if (channel == 4) {
    // Channel 4 has no user info, only warning and TLV count before TLV 5.
    body += U16(0) + U16(0) + Tlv(5, U32Le(from) + U8(1) + U8(0) + Lnts(text8bit));
  } else {
    return false;
  }
  return target->SendSnac(4, 7, ReplyId(0), body);
}

bool OscarServer::SendSnac(std::uint32_t to, std::uint16_t family, std::uint16_t subtype,
                           const std::string& body, std::uint32_t requestId) {
  const auto target = NewestBos(to);
  // Reaches the newest session even before it is online; false when there is none.
  return target && target->SendSnac(family, subtype, requestId, body);
}

bool OscarServer::SendFlap(std::uint32_t to, std::uint8_t channel, const std::string& data) {
  const auto target = NewestBos(to);
  return target && target->Send(channel, data);
}

bool OscarServer::Kick(std::uint32_t uin, std::uint16_t reason) {
  const auto target = NewestBos(uin);
  if (!target) return false;
  bool wasOnline;
  {
    std::lock_guard lock(mutex_);
    // Offline is announced before the sign-off is sent. truncatedEnd sends the cut frame instead
    // of the channel-4 goodbye, and the result is that write's success.
    wasOnline = target->online;
    target->online = false;
    changed_.notify_all();
  }
  if (wasOnline) AnnounceOffline(uin);
  target->closing = true;
  const bool sent = options_.truncatedEnd
                        ? target->SendTruncated()
                        : target->Send(4, Tlv(9, U16(reason)) + Tlv(0x0B, "http://127.0.0.1/"));
  // The session thread's read ends and Finish drains and removes it; since online is already
  // false, Finish announces nothing more.
  target->peer.Close();
  Note("bos " + std::to_string(uin) + ": kicked");
  return sent;
}

bool OscarServer::HangUp(std::uint32_t uin) {
  const auto target = NewestBos(uin);
  // Sends nothing and announces no offline. Finish then sees online false, so watchers are never
  // told.
  if (!target) return false;
  {
    std::lock_guard lock(mutex_);
    target->online = false;
    changed_.notify_all();
  }
  target->closing = true;
  target->peer.Shutdown();
  Note("bos " + std::to_string(uin) + ": hung up");
  return true;
}

bool OscarServer::HoldBack(std::uint32_t uin, std::size_t bytes) {
  const auto target = NewestBos(uin);
  if (!target) return false;
  std::lock_guard lock(target->writeMutex);
  // Applies to the next write on this session, whichever thread makes it.
  target->holdAfter = bytes;
  return true;
}

bool OscarServer::Release(std::uint32_t uin) {
  const auto target = NewestBos(uin);
  return target && target->Release();
}

// --- Settings ---

void OscarServer::AddAccount(std::uint32_t uin, std::string password) {
  std::lock_guard lock(mutex_);
  // Replaces the password of an existing account.
  accounts_[uin] = std::move(password);
}

void OscarServer::SetLoginError(std::optional<std::uint16_t> code) {
  std::lock_guard lock(mutex_);
  loginError_ = code;
}

void OscarServer::SetLoginReply(std::optional<std::string> tlvs) {
  std::lock_guard lock(mutex_);
  loginReply_ = std::move(tlvs);
}

void OscarServer::CloseAt(std::optional<LoginStep> step) {
  std::lock_guard lock(mutex_);
  closeAt_ = step;
}

std::string OscarServer::BosAddress() const {
  return "127.0.0.1:" + std::to_string(bosPort_);
}

// --- Observation ---

bool OscarServer::Online(const std::shared_ptr<Session>& s) const {
  std::lock_guard lock(mutex_);
  return s->online;
}

bool OscarServer::IsOnline(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [uin](const auto& s) { return s->bos && s->online && s->uin == uin; });
}

bool OscarServer::WaitOnline(std::uint32_t uin, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [uin](const auto& s) { return s->bos && s->online && s->uin == uin; });
  });
}

bool OscarServer::WaitOffline(std::uint32_t uin, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::none_of(sessions_.begin(), sessions_.end(),
                        [uin](const auto& s) { return s->bos && s->online && s->uin == uin; });
  });
}

int OscarServer::Logins(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = logins_.find(uin);
  return it == logins_.end() ? 0 : it->second;
}

bool OscarServer::WaitLogins(std::uint32_t uin, int count,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    const auto it = logins_.find(uin);
    return it != logins_.end() && it->second >= count;
  });
}

bool OscarServer::WaitGoodbye(std::uint32_t uin, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // True from the first goodbye on; Goodbyes gives the count.
  return changed_.wait_for(lock, timeout, [&] { return goodbyes_.count(uin) != 0; });
}

int OscarServer::Goodbyes(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = goodbyes_.find(uin);
  return it == goodbyes_.end() ? 0 : it->second;
}

int OscarServer::LoginConnections() const {
  std::lock_guard lock(mutex_);
  return loginConnections_;
}

int OscarServer::BosConnections() const {
  std::lock_guard lock(mutex_);
  return bosConnections_;
}

int OscarServer::RateDrops() const {
  std::lock_guard lock(mutex_);
  return rateDrops_;
}

int OscarServer::RateJudged() const {
  std::lock_guard lock(mutex_);
  return rateJudged_;
}

int OscarServer::RateNotices() const {
  std::lock_guard lock(mutex_);
  return rateNotices_;
}

int OscarServer::RateCloses() const {
  std::lock_guard lock(mutex_);
  return rateCloses_;
}

std::vector<std::uint32_t> OscarServer::ContactsOf(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  // Searches from the back: the newest identified messaging session of the UIN, online or not,
  // even one that is closing.
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    if ((*it)->bos && (*it)->identified && (*it)->uin == uin) return (*it)->contacts;
  }
  return {};
}

std::optional<std::string> OscarServer::DirectInfoOf(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    if ((*it)->bos && (*it)->identified && (*it)->uin == uin) return (*it)->dcInfo;
  }
  return std::nullopt;
}

std::vector<RecordedFlap> OscarServer::Received(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = received_.find(uin);
  return it == received_.end() ? std::vector<RecordedFlap>{} : it->second;
}

int OscarServer::CountSnacsLocked(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype,
                                  std::string* firstBody) const {
  // The caller holds mutex_. Only the first match's body goes to firstBody.
  const auto it = received_.find(uin);
  if (it == received_.end()) return 0;
  int count = 0;
  for (const auto& flap : it->second) {
    if (flap.IsSnac(family, subtype, count == 0 ? firstBody : nullptr)) ++count;
  }
  return count;
}

bool OscarServer::WaitForSnac(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype,
                              std::string* body, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return CountSnacsLocked(uin, family, subtype, body) > 0; });
}

int OscarServer::CountSnacs(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype) const {
  std::lock_guard lock(mutex_);
  return CountSnacsLocked(uin, family, subtype, nullptr);
}

bool OscarServer::WaitForSnacCount(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype,
                                   int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(
      lock, timeout, [&] { return CountSnacsLocked(uin, family, subtype, nullptr) >= count; });
}

std::vector<SentMessage> OscarServer::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool OscarServer::WaitForMessage(std::function<bool(const SentMessage&)> match, SentMessage* out,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // match runs under mutex_, which is not recursive, so match must not call other members that
  // lock it.
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& m : messages_) {
      if (match(m)) {
        if (out) *out = m;
        return true;
      }
    }
    return false;
  });
}

std::string OscarServer::Log() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& line : log_) out += line + '\n';
  return out;
}

// --- Helpers ---

void OscarServer::Identify(const std::shared_ptr<Session>& s, std::uint32_t uin) {
  std::lock_guard lock(mutex_);
  // Only the first call counts: a later identification on the same connection keeps the first UIN.
  if (s->identified) return;
  s->uin = uin;
  s->identified = true;
  auto& flaps = received_[uin];
  flaps.insert(flaps.end(), s->pending.begin(), s->pending.end());
  s->pending.clear();
  changed_.notify_all();
}

void OscarServer::Record(const std::shared_ptr<Session>& s, std::uint8_t channel,
                         const std::string& data) {
  std::lock_guard lock(mutex_);
  RecordedFlap flap{channel, data, s->bos};
  // FLAPs of an unidentified connection wait in pending until Identify files them, or Finish files
  // them under 0.
  if (s->identified) {
    received_[s->uin].push_back(std::move(flap));
  } else {
    s->pending.push_back(std::move(flap));
  }
  changed_.notify_all();
}

void OscarServer::Note(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

bool OscarServer::HangUpAt(LoginStep step) const {
  std::lock_guard lock(mutex_);
  // An unset closeAt_ never matches.
  return closeAt_ == step;
}

std::shared_ptr<OscarServer::Session> OscarServer::NewestBos(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    const auto& s = *it;
    // Newest means last in sessions_, i.e. latest accepted. Closing sessions are skipped; offline
    // ones are not.
    if (s->bos && s->identified && s->uin == uin && !s->closing) return s;
  }
  return nullptr;
}

std::shared_ptr<OscarServer::Session> OscarServer::NewestOnline(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
    const auto& s = *it;
    // Unlike NewestBos, requires online and ignores closing.
    if (s->bos && s->online && s->uin == uin) return s;
  }
  return nullptr;
}

std::string OscarServer::NewCookie() {
  std::uint32_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = ++serial_;
  }
  std::string cookie;
  if (options_.longCookie) {
    // Zeros at the start, in the middle and at the end: a cookie cut at a zero byte shows.
    cookie = std::string(2, '\0') + U32(serial);
    // 256 bytes: two zeros, the serial, then a pattern, with zeros forced at indexes 128 and 255.
    for (std::size_t i = cookie.size(); i < 256; ++i) {
      cookie += static_cast<char>((i * 37 + serial * 11) & 0xFF);
    }
    cookie[128] = '\0';
    cookie[255] = '\0';
  } else {
    // 32 bytes between 1 and 255, so no zero byte. The first 8 are then replaced by the tag:
    // serial 1 gives "10000001", then "C0000001".
    for (std::size_t i = 0; i < 32; ++i) {
      cookie += static_cast<char>(1 + (i * 37 + serial * 11) % 255);
    }
    // "C" and seven digits, made in place: GCC 12 at -O3 misjudges "C" + a temporary.
    std::string tag = std::to_string(10000000 + serial % 9000000);
    tag[0] = 'C';
    cookie.replace(0, 8, tag);
  }
  return cookie;
}

std::uint32_t OscarServer::ReplyId(std::uint32_t requestId) const {
  // Example: under strangeSnacs, request 5 becomes 0x80000005, and request 0 becomes 0x80000000.
  return options_.strangeSnacs ? requestId | 0x80000000u : requestId;
}

}  // namespace pelnor::testing
