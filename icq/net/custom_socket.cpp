#include "icq/net/custom_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <system_error>

#include "icq/net/winsock.h"

namespace icq {
namespace {

// Live worker threads, so that the program can let them end before it exits.
struct ThreadCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

ThreadCounter& Threads() {
  static auto* counter = new ThreadCounter;  // workers may outlive static destruction
  return *counter;
}

void ThreadStarted() {
  std::lock_guard lock(Threads().mutex);
  ++Threads().count;
}

void ThreadEnded() {
  ThreadCounter& t = Threads();
  std::lock_guard lock(t.mutex);
  --t.count;
  t.changed.notify_all();
}

constexpr std::size_t kRecvSize = 65535;

}  // namespace

int SocketThreadCount() {
  std::lock_guard lock(Threads().mutex);
  return Threads().count;
}

bool WaitForSocketThreads(std::chrono::milliseconds timeout) {
  ThreadCounter& t = Threads();
  std::unique_lock lock(t.mutex);
  return t.changed.wait_for(lock, timeout, [&] { return t.count == 0; });
}

void SocketDisposer::operator()(TCustomSocket* socket) const {
  if (socket != nullptr) socket->Dispose();
}

TCustomSocket::TCustomSocket() {
  detail::PrepareMainThreadHandOver();
}

TCustomSocket::~TCustomSocket() {
  FreeSocket();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the worker frees its own object on the way out
    } else {
      thread_.join();
    }
  }
  CloseHandle();
}

void TCustomSocket::Dispose() {
  FreeSocket();
  {
    std::lock_guard lock(lifeMutex_);
    if (started_ && !finished_) {
      freeOnFinish_ = true;
      return;
    }
  }
  delete this;
}

std::string TCustomSocket::ErrorText(std::uint32_t number) const {
  return ICQLanguages[ErrorLang].Func(number);
}

int TCustomSocket::Sock() const {
  std::lock_guard lock(fdMutex_);
  return shut_ ? -1 : fd_;
}

std::uint32_t TCustomSocket::Resolve(const std::string& name) {
  std::uint16_t error;
  return detail::ResolveIPv4(name, &error);
}

void TCustomSocket::Connect() {
  {
    std::lock_guard lock(lifeMutex_);
    if (working_ || started_) return;
  }
  working_ = true;
  ClientMode = true;
  connected_ = false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LastErrCode = detail::WinSockError(errno);
    LastErrMsg = ErrorText(ERRMSG_SOCKET);
    HandOver(&TCustomSocket::OnError);
    return;
  }
  {
    std::lock_guard lock(fdMutex_);
    fd_ = fd;
  }
  Start();
}

void TCustomSocket::StartWork(int handle) {
  {
    std::lock_guard lock(lifeMutex_);
    if (working_ || started_) return;
  }
  working_ = true;
  ClientMode = false;
  connected_ = false;
  if (handle >= 0) ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(fdMutex_);
    fd_ = handle;
  }
  Start();
}

void TCustomSocket::Start() {
  std::lock_guard lock(lifeMutex_);
  ThreadStarted();
  try {
    thread_ = std::thread(&TCustomSocket::ThreadMain, this);
    started_ = true;
  } catch (const std::system_error&) {
    ThreadEnded();
    working_ = false;
    terminated_ = true;
  }
}

void TCustomSocket::SendData(const void* data, std::size_t length) {
  if (length == 0) return;
  {
    std::lock_guard lock(SendQueue);
    SendQueue.AddPacket(data, length);
    DataSentSignalled = false;
  }
  wake_.Signal();
}

void TCustomSocket::FreeSocket() {
  terminated_ = true;
  handOver_.Cancel();
  {
    // The worker still owns the descriptor and closes it on its way out; shutting
    // the connection down here wakes a blocked send and tells the peer at once.
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0 && !shut_) ::shutdown(fd_, SHUT_RDWR);
    shut_ = true;
  }
  wake_.Signal();
  working_ = false;
  connected_ = false;
}

void TCustomSocket::CloseHandle() {
  std::lock_guard lock(fdMutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  shut_ = true;
}

bool TCustomSocket::HandOver(void (TCustomSocket::*notification)()) {
  if (detail::IsMainThread()) {
    (this->*notification)();
    return true;
  }
  return handOver_.Run([this, notification] {
    assert(detail::IsMainThread());
    (this->*notification)();
  });
}

void TCustomSocket::OnError() {
  FreeSocket();
}
void TCustomSocket::OnConnectError() {
  FreeSocket();
}
void TCustomSocket::OnDisconnect() {
  FreeSocket();
}

void TCustomSocket::ThreadMain() {
  try {
    Execute();
  } catch (const std::exception& e) {
    ReportThreadException(e.what());
  } catch (...) {
    ReportThreadException("unknown exception");
  }
  CloseHandle();
  bool freeSelf;
  {
    std::lock_guard lock(lifeMutex_);
    finished_ = true;
    freeSelf = freeOnFinish_;
  }
  if (freeSelf) delete this;
  ThreadEnded();
}

// The owner hears of it on the main thread, like of every other event, so that
// its handler can dispose of sockets and raise its own events safely.
void TCustomSocket::ReportThreadException(const std::string& text) {
  if (!OnSocketThreadException || Terminated()) return;
  try {
    handOver_.Run([this, &text] {
      if (OnSocketThreadException) OnSocketThreadException(this, text);
    });
  } catch (...) {
    // A handler that throws again ends the report; the thread ends quietly.
  }
}

TCustomSocket::ConnectResult TCustomSocket::ConnectToFirstHop() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(ProxyPort);
  addr.sin_addr.s_addr = ProxyIP;
  int fd;
  {
    std::lock_guard lock(fdMutex_);
    fd = fd_;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    return ConnectResult::Connected;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    LastErrCode = detail::WinSockError(errno);
    return ConnectResult::Failed;
  }
  // The connect runs in the background while the worker also watches its wake-up,
  // so that a disposal never waits for the TCP time-out.
  for (;;) {
    std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {wake_.Fd(), POLLIN, 0}}};
    const int rc = ::poll(fds.data(), fds.size(), -1);
    if (rc < 0 && errno != EINTR) {
      LastErrCode = detail::WinSockError(errno);
      return ConnectResult::Failed;
    }
    if (Terminated()) return ConnectResult::Aborted;
    if (fds[1].revents != 0) wake_.Clear();
    if (fds[0].revents == 0) continue;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error == 0) return ConnectResult::Connected;
    LastErrCode = detail::WinSockError(error);
    return ConnectResult::Failed;
  }
}

void TCustomSocket::Execute() {
  if (ClientMode) {
    if (Terminated()) return;
    std::uint16_t resolveError;
    ProxyIP = detail::ResolveIPv4(ProxyHost, &resolveError);
    if (ProxyIP == 0xFFFFFFFFu) {
      if (!Terminated()) {
        LastErrCode = resolveError;
        LastErrMsg = ErrorText(ERRMSG_RESOLVE);
        HandOver(&TCustomSocket::OnError);
      }
      return;
    }
    switch (ConnectToFirstHop()) {
      case ConnectResult::Aborted:
        return;
      case ConnectResult::Failed:
        LastErrMsg = ErrorText(ERRMSG_CONNECT);
        if (!Terminated()) HandOver(&TCustomSocket::OnConnectError);
        return;
      case ConnectResult::Connected:
        break;
    }
  }
  connected_ = true;
  if (Terminated()) {
    connected_ = false;  // FreeSocket may have cleared it just before
    return;
  }
  if (!HandOver(&TCustomSocket::OnConnect)) return;
  RunLoop();
}

// Blocks on the socket and on the wake-up event (signalled by SendData and
// FreeSocket) instead of polling, so an idle connection costs no CPU.
void TCustomSocket::RunLoop() {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kRecvSize]);
  int fd;
  {
    std::lock_guard lock(fdMutex_);
    fd = fd_;
  }
  bool wantWrite = false;
  while (!Terminated()) {
    if (!wantWrite) {
      const PumpResult pumped = ProcessBuffer();
      if (pumped == PumpResult::Failed) return;
      wantWrite = pumped == PumpResult::Blocked;
      if (Terminated()) return;
    }
    std::array<pollfd, 2> fds{
        {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_.Fd(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      LastErrCode = detail::WinSockError(errno);
      LastErrMsg = ErrorText(ERRMSG_RECV);
      if (!Terminated()) HandOver(&TCustomSocket::OnError);
      return;
    }
    if (fds[1].revents != 0) wake_.Clear();
    if (Terminated()) return;
    const short ready = fds[0].revents;
    if (wantWrite && (ready & (POLLOUT | POLLERR | POLLHUP)) != 0) wantWrite = false;
    if ((ready & (POLLIN | POLLERR | POLLHUP)) == 0) continue;

    const ssize_t got = ::recv(fd, buffer.get(), kRecvSize, 0);
    if (got == 0) {
      if (!Terminated()) HandOver(&TCustomSocket::OnDisconnect);
      return;
    }
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      const std::uint16_t code = detail::WinSockError(errno);
      if (Terminated()) return;
      if (code == WSAECONNRESET || code == WSAECONNABORTED) {
        HandOver(&TCustomSocket::OnDisconnect);
      } else {
        LastErrCode = code;
        LastErrMsg = ErrorText(ERRMSG_RECV);
        HandOver(&TCustomSocket::OnError);
      }
      return;
    }
    RecvData = buffer.get();
    RecvLen = static_cast<std::uint32_t>(got);
    if (!HandOver(&TCustomSocket::OnReceive)) return;
  }
}

TCustomSocket::PumpResult TCustomSocket::ProcessBuffer() {
  std::array<std::uint8_t, TNetBuffer::kMaxChunk> chunk;
  int fd;
  {
    std::lock_guard lock(fdMutex_);
    fd = fd_;
  }
  while (!Terminated()) {
    std::size_t count;
    bool report = false;
    {
      std::lock_guard lock(SendQueue);
      count = SendQueue.GetPacket(chunk.data(), chunk.size());
      if (count == 0) {
        SendQueue.DelPacket();  // a used-up head chunk, if any
        if (SendQueue.Empty()) {
          report = !DataSentSignalled;
          DataSentSignalled = true;
        }
      }
    }
    if (count == 0) {
      if (!report) return PumpResult::Idle;
      if (!HandOver(&TCustomSocket::OnDataSent)) return PumpResult::Failed;
      continue;  // the handler may have queued more
    }
    const ssize_t sent = ::send(fd, chunk.data(), count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return PumpResult::Blocked;
      LastErrCode = detail::WinSockError(errno);
      LastErrMsg = ErrorText(ERRMSG_SEND);
      if (!Terminated()) HandOver(&TCustomSocket::OnError);
      return PumpResult::Failed;
    }
    std::lock_guard lock(SendQueue);
    if (SendQueue.SkipData(static_cast<std::size_t>(sent))) SendQueue.DelPacket();
  }
  return PumpResult::Failed;
}

void TProxySocket::Execute() {
  if (!ProxyRslv && !Host.empty()) {
    std::uint16_t resolveError;
    HostIP = detail::ResolveIPv4(Host, &resolveError);
    // Asking a proxy for 255.255.255.255 cannot work: say what went wrong instead.
    if (HostIP == 0xFFFFFFFFu && SendsHostAddress() && ClientMode) {
      if (!Terminated()) {
        LastErrCode = resolveError;
        LastErrMsg = ErrorText(ERRMSG_RESOLVE);
        HandOver(&TProxySocket::OnError);
      }
      return;
    }
  }
  TCustomSocket::Execute();
}

void TEventSocket::OnError() {
  FreeSocket();
  if (_OnError) _OnError(this, ERR_SOCKET, LastErrMsg);
}

void TEventSocket::OnConnect() {
  if ((ReportsEveryConnect || PassThrough) && _OnConnect) _OnConnect(this);
}

void TEventSocket::OnConnectError() {
  FreeSocket();
  if (_OnConnectError) _OnConnectError(this);
}

void TEventSocket::OnDisconnect() {
  FreeSocket();
  if (_OnDisconnect) _OnDisconnect(this);
}

void TEventSocket::OnReceive() {
  if (PassThrough && _OnReceive) _OnReceive(this, RecvData, RecvLen);
}

void TEventSocket::OnDataSent() {
  if (_OnDataSent) _OnDataSent(this);
}

void TEventSocket::DeliverReceived(const std::uint8_t* data, std::uint32_t length) {
  RecvData = data;
  RecvLen = length;
  OnReceive();
}

}  // namespace icq
