/*
 * Provides loopback TCP helpers for a test that acts as a raw peer. Le, Be and PeerFrame build
 * bytes, and the Peer*Body functions lay out handshake packets. WirePeer owns one socket and keeps
 * received bytes in pending_ across reads. WireListener binds to an ephemeral port and turns each
 * accepted socket into a WirePeer.
 */
#include "support/peer_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pelnor::testing {

namespace {

int MsUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  // A deadline that has already passed gives 0, so poll only checks for data and returns at once.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::string Le(std::uint32_t value, int size) {
  std::string bytes;
  // Le(0x1234, 2) gives 34 12. Bytes above `size` are dropped.
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

std::string Be(std::uint32_t value, int size) {
  std::string bytes;
  // Be(0x1234, 2) gives 12 34.
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

std::string PeerFrame(const std::string& body) {
  // The 2-byte little-endian length counts only the body.
  return Le(static_cast<std::uint32_t>(body.size()), 2) + body;
}

std::string PeerInitBody(const PeerInitFields& f) {
  std::string body = "\xFF";
  body += Le(f.Version, 2);
  body += Le(43, 2);
  body += Le(f.TargetUIN, 4);
  body += std::string(2, '\0');
  body += Le(f.Port, 4);
  body += Le(f.SenderUIN, 4);
  // Both addresses go out in network order, unlike every other field in this packet.
  body += Be(f.ExtIP, 4);  // as in the online information
  body += Be(f.IntIP, 4);
  body.push_back(static_cast<char>(f.Flag));
  body += Le(f.PortAgain, 4);
  body += Le(f.Cookie, 4);
  body += Le(0x50, 4) + Le(3, 4) + Le(0, 4);
  return body;
}

std::string PeerAckBody() {
  return Le(1, 4);
}

std::string PeerInit2Body(bool first) {
  std::string body(1, '\x03');
  body += Le(10, 4);
  body += Le(1, 4);
  const std::uint32_t words[2][6] = {{0, 0, 0, 0, 0, 0x00040001}, {1, 0, 0, 0x00040001, 0, 0}};
  // `first` selects the second row of words.
  for (std::uint32_t w : words[first ? 1 : 0]) body += Le(w, 4);
  return body;
}

WirePeer::WirePeer(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure fd_ stays -1, and later Write and Read calls on it fail.
  if (fd_ < 0) return;
  const sockaddr_in address = Loopback(port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

WirePeer WirePeer::Adopt(int fd) {
  WirePeer peer;
  peer.fd_ = fd;
  return peer;
}

WirePeer::WirePeer(WirePeer&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
  // The moved-from peer gets -1, so only one destructor closes the socket.
  other.fd_ = -1;
}

WirePeer::~WirePeer() {
  if (fd_ >= 0) ::close(fd_);
}

bool WirePeer::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    // Partial sends are retried until every byte is out.
    const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::optional<std::string> WirePeer::Read(std::size_t count,
                                          std::chrono::steady_clock::time_point until) {
  // Bytes past `count` stay in pending_, so the next Read or ReadFrame sees them first.
  while (pending_.size() < count) {
    pollfd in{fd_, POLLIN, 0};
    const int rc = ::poll(&in, 1, MsUntil(until));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, count);
  return out;
}

std::optional<std::string> WirePeer::ReadFrame(std::chrono::milliseconds timeout) {
  // The header and the body share one deadline. Header bytes 05 01 ask for 261 body bytes.
  const auto until = std::chrono::steady_clock::now() + timeout;
  const auto length = Read(2, until);
  if (!length) return std::nullopt;
  const std::size_t body = static_cast<std::uint8_t>((*length)[0]) |
                           (static_cast<std::size_t>(static_cast<std::uint8_t>((*length)[1])) << 8);
  return Read(body, until);
}

bool WirePeer::WaitClosed(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Buffered and newly received data are discarded. The result is true on end of stream or a
  // receive error, and false when the deadline passes first.
  pending_.clear();
  for (;;) {
    pollfd in{fd_, POLLIN, 0};
    const int rc = ::poll(&in, 1, MsUntil(until));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
  }
}

bool WirePeer::StaysQuiet(std::chrono::milliseconds quiet) {
  // Bytes already buffered count as activity.
  if (!pending_.empty()) return false;
  pollfd in{fd_, POLLIN, 0};
  return ::poll(&in, 1, static_cast<int>(quiet.count())) == 0;
}

WireListener::WireListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port, and getsockname then reads back the one it chose.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

WireListener::~WireListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<WirePeer> WireListener::Accept(std::chrono::milliseconds timeout) {
  pollfd in{fd_, POLLIN, 0};
  if (::poll(&in, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The accepted descriptor passes to the returned WirePeer, which closes it.
  return WirePeer::Adopt(fd);
}

}  // namespace pelnor::testing
