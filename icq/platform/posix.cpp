/*
 * Implements the POSIX helpers: descriptor ownership that closes on reset, an eventfd used as a
 * wake-up counter, test-injected failures and a clock shift kept in process-wide atomics, and the
 * mapping of errno and getaddrinfo codes to WinSock numbers. ResolveIPv4 tries dotted decimal
 * before a host-name lookup.
 */
#include "icq/platform/posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace icq::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Reset closes the descriptor this object held before it takes over the one from other.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  // A negative value means empty, so a default or released object closes nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // errno is read at once, before any other call can overwrite it.
  if (fd_.Get() < 0) error_ = errno;
}

void WakeEvent::Signal() {
  if (!Valid()) return;
  std::uint64_t one = 1;
  (void)!::write(fd_.Get(), &one, sizeof one);
}

// One read returns and zeroes the whole counter, so several Signals are cleared together. On an
// empty counter the non-blocking read fails and changes nothing.
void WakeEvent::Clear() {
  if (!Valid()) return;
  std::uint64_t value;
  (void)!::read(fd_.Get(), &value, sizeof value);
}

namespace {
std::atomic<int> failingThreadStarts{0};
// The shift is kept as a raw tick count so it can be atomic; it only grows.
std::atomic<std::chrono::steady_clock::rep> socketClockShift{0};
}  // namespace

void FailThreadStarts(int count) {
  failingThreadStarts = count;
}

bool ThreadStartShallFail() {
  int left = failingThreadStarts.load();
  // compare_exchange_weak reloads left on failure, so with a count of 2 and racing threads exactly
  // two calls return true, and the counter never goes below zero.
  while (left > 0) {
    if (failingThreadStarts.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

std::chrono::steady_clock::time_point SocketClockNow() {
  return std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(socketClockShift);
}

void AdvanceSocketClock(std::chrono::steady_clock::duration by) {
  // Zero and negative steps are ignored, which keeps the clock from moving back.
  if (by.count() > 0) socketClockShift += by.count();
}

std::uint16_t WinSockError(int e) {
  switch (e) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    // On Linux EWOULDBLOCK equals EAGAIN, so both map here.
    case EWOULDBLOCK:
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case EPIPE:
      return 10058;  // sending after the connection went down
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      return static_cast<std::uint16_t>(e);
  }
}

std::uint16_t WinSockResolveError(int gaiError) {
  switch (gaiError) {
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
    case EAI_NODATA:
      return 11004;
    default:
      // Every other failure, EAI_NONAME included, maps to this code.
      return 11001;
  }
}

std::uint32_t ResolveIPv4(const std::string& name, std::uint16_t* error) {
  *error = 0;
  in_addr parsed{};
  // inet_aton returns nonzero on success and also accepts shortened forms such as a bare number,
  // so those need no lookup.
  if (::inet_aton(name.c_str(), &parsed) != 0) return parsed.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // AF_INET limits the answers to IPv4, so the first result fits a sockaddr_in.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = WinSockResolveError(rc);
    return 0xFFFFFFFFu;
  }
  sockaddr_in addr{};
  // Only the first result is used, and it is copied out before freeaddrinfo releases the list.
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  ::freeaddrinfo(found);
  return addr.sin_addr.s_addr;
}

}  // namespace icq::detail
