#include "icq/net/server_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "icq/codec/port_range.h"
#include "icq/platform/main_thread.h"
#include "icq/platform/posix.h"

namespace icq {

// What the accept loop works on. Shared, so that a server stopped or destroyed
// from inside its own handler can let its worker finish on its own.
struct TTCPServer::State {
  explicit State(int listenFd) : listen(listenFd) {}

  // Closed on the main thread only, once the worker cannot be using it (it has
  // ended, or it waits in the hand-over for the handler that closes it).
  detail::UniqueFd listen;
  detail::WakeEvent wake;
  detail::HandOver handOver;
  std::atomic<bool> terminated{false};

  // Main thread only.
  TTCPServer* server = nullptr;
  int handling = 0;  // this run's events on the main thread's stack

  void Run(int fd);
  // Runs `event` on the main thread unless the run was stopped first.
  template <class Event>
  bool Raise(Event&& event);
};

namespace {

constexpr int kBacklog = 5;
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

std::atomic<std::uint32_t> serverConnectionAddress{0};

// Per-connection failures that accept(2) passes on; the listener itself is fine.
bool Transient(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// On Linux SO_REUSEADDR lets a port be bound while connections of an earlier
// listener linger in TIME_WAIT, but never while another socket listens on it.
// The probe and the listener set it alike, so a port the probe finds free can
// be listened on.
void ReuseAddress(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool BindAll(int fd, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

struct Depth {
  explicit Depth(int& d) : depth(d) { ++depth; }
  ~Depth() { --depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
  int& depth;
};

}  // namespace

template <class Event>
bool TTCPServer::State::Raise(Event&& event) {
  bool ran = false;
  try {
    handOver.Run([&] {
      if (terminated || server == nullptr) return;
      ran = true;
      Depth inHandler(handling);
      event(*server);
    });
  } catch (...) {
    // The owner's handler failed; the listener goes on.
  }
  return ran;
}

void TTCPServer::State::Run(int fd) {
  while (!terminated) {
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}}};
    const int rc = ::poll(fds.data(), fds.size(), -1);
    if (terminated) return;
    if (rc < 0 && errno == EINTR) continue;
    int error = rc < 0 ? errno : 0;
    if (rc > 0 && fds[1].revents != 0) wake.Clear();
    if (error == 0) {
      if (rc <= 0 || fds[0].revents == 0) continue;
      const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        bool taken = false;
        Raise([&](TTCPServer& owner) {
          taken = true;  // from here on the handle is the owner's
          owner.AcceptedSock = accepted;
          owner.DoClientConnected();
        });
        if (!taken) ::close(accepted);
        continue;
      }
      error = errno;
      if (Transient(error)) continue;
    }
    if (terminated) return;
    Raise([error](TTCPServer& owner) {
      owner.LastErrCode = detail::WinSockError(error);
      owner.LastErrMsg = ICQLanguages[owner.ErrorLang].Func(ERRMSG_ACCEPT);
      owner.DoError();
    });
    return;
  }
}

TTCPServer::~TTCPServer() {
  FreeSocket();
}

bool TTCPServer::Start() {
  FreeSocket();
  if (!detail::PrepareMainThreadHandOver()) {
    Fail(ERRMSG_SOCKET, errno != 0 ? errno : EMFILE);
    return false;
  }
  assert(detail::IsMainThread());
  detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    Fail(ERRMSG_SOCKET, errno);
    return false;
  }
  ReuseAddress(fd.Get());
  if (ListenPort == 0) {
    Fail(ERRMSG_BIND, EADDRNOTAVAIL);
    return false;
  }
  if (!BindAll(fd.Get(), ListenPort)) {
    Fail(ERRMSG_BIND, errno);
    return false;
  }
  if (::listen(fd.Get(), kBacklog) != 0) {
    Fail(ERRMSG_LISTEN, errno);
    return false;
  }
  auto state = std::make_shared<State>(fd.Release());
  if (!state->wake.Valid()) {
    Fail(ERRMSG_SOCKET, state->wake.Error());
    return false;
  }
  state->server = this;
  try {
    worker_ = std::thread([state, listenFd = state->listen.Get()] { state->Run(listenFd); });
  } catch (const std::system_error& e) {
    Fail(ERRMSG_SOCKET, e.code().value() != 0 ? e.code().value() : EAGAIN);
    return false;
  }
  state_ = std::move(state);
  return true;
}

// May destroy this object (through the owner's handler): nothing may follow it.
void TTCPServer::Fail(std::uint32_t errorNumber, int posixError) {
  LastErrCode = detail::WinSockError(posixError);
  LastErrMsg = ICQLanguages[ErrorLang].Func(errorNumber);
  DoError();
}

void TTCPServer::FreeSocket() {
  if (!state_) return;
  const std::shared_ptr<State> state = std::move(state_);
  state->terminated = true;
  state->server = nullptr;
  state->wake.Signal();
  state->handOver.Cancel();
  if (worker_.joinable()) {
    if (state->handling > 0) {
      // The worker waits for the handler we are in; it ends once that returns.
      worker_.detach();
    } else {
      worker_.join();
    }
  }
  state->listen.Reset();
}

void TTCPServer::DoError() {
  FreeSocket();
  // The handler may free this object: it gets its own copy of the text.
  const std::string text = LastErrMsg;
  if (OnError) OnError(this, ERR_SOCKET, text);
}

void TTCPServer::DoClientConnected() {
  if (OnClientConnected) {
    OnClientConnected(this, AcceptedSock);
  } else {
    ::close(AcceptedSock);
  }
}

TSrvSocket::TSrvSocket() : Server(std::make_unique<TServerSocket>()) {
  Server->OnClientConnected = [this](void*, int handle) {
    if (!OnClientConnected) {
      ::close(handle);
      return;
    }
    auto socket = std::make_unique<TMySocket>();
    socket->SetClientSocket(handle);
    OnClientConnected(this, std::move(socket));
  };
  Server->OnError = [this](void* sender, TErrorType type, const std::string& text) {
    Active = false;
    if (OnError) OnError(sender, type, text);
  };
}

TSrvSocket::~TSrvSocket() {
  StopServer();
}

bool TSrvSocket::StartServer(std::uint16_t port) {
  Server->ListenPort = port;
  Server->ErrorLang = ErrorLang;
  // Before the start: a failure raises OnError from inside it, whose handler
  // may destroy this object.
  Active = true;
  return Server->Start();
}

void TSrvSocket::StopServer() {
  Server->FreeSocket();
  Active = false;
}

void TSrvSocket::SetPort(std::uint16_t port) {
  Server->ListenPort = port;
}

std::uint16_t TSrvSocket::GetPort() const {
  return Server->ListenPort;
}

std::uint16_t FindBindPort() {
  const std::uint16_t first = gPortRange.First;
  const std::uint16_t last = gPortRange.Last;
  const detail::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (probe.Get() < 0) return 0;
  if (first > last) return 0;
  ReuseAddress(probe.Get());
  // Port 0 would bind to a port of the system's choosing, and means "none" here.
  for (std::uint32_t port = first == 0 ? 1 : first; port <= last; ++port) {
    if (BindAll(probe.Get(), static_cast<std::uint16_t>(port))) {
      return static_cast<std::uint16_t>(port);
    }
  }
  return 0;
}

std::uint32_t detail::PickPeerAddress(const std::vector<std::uint32_t>& addresses) {
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
    if ((ntohl(*it) >> 24) != 127) return *it;
  }
  return addresses.empty() ? kNoAddress : addresses.back();
}

// The host name often resolves to a loopback address only (127.0.1.1 on many
// Linux systems), which no peer can reach; the local end of the connection to
// the server is the address on the interface that reaches the outside, which
// is what a peer on the same network should use.
std::uint32_t GetLocalIP() {
  const std::uint32_t recorded = serverConnectionAddress;
  if (recorded != 0) return recorded;
  std::array<char, 1025> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return kNoAddress;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.data(), nullptr, &hints, &found) != 0) return kNoAddress;
  std::vector<std::uint32_t> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    sockaddr_in addr{};
    std::memcpy(&addr, a->ai_addr, sizeof addr);
    addresses.push_back(addr.sin_addr.s_addr);
  }
  ::freeaddrinfo(found);
  return detail::PickPeerAddress(addresses);
}

void NoteServerConnection(int socketHandle) {
  std::uint32_t address = 0;
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (socketHandle >= 0 &&
      ::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
      addr.sin_family == AF_INET) {
    address = addr.sin_addr.s_addr;
  }
  serverConnectionAddress = address;
}

}  // namespace icq
