#include "icq/net/custom_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <unordered_set>

#include "icq/net/host_lookup.h"
#include "icq/net/winsock.h"

namespace icq {
namespace {

// Live worker threads and their sockets, so that the program can stop them and
// let them end before it exits.
struct ThreadCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::unordered_set<TCustomSocket*> running;
};

ThreadCounter& Threads() {
  static auto* counter = new ThreadCounter;  // workers may outlive static destruction
  return *counter;
}

void ThreadStarted(TCustomSocket* socket) {
  std::lock_guard lock(Threads().mutex);
  ++Threads().count;
  Threads().running.insert(socket);
}

// Before the object may go away: nobody reaches it through the list afterwards.
void ThreadLeaving(TCustomSocket* socket) {
  std::lock_guard lock(Threads().mutex);
  Threads().running.erase(socket);
}

void ThreadEnded() {
  ThreadCounter& t = Threads();
  std::lock_guard lock(t.mutex);
  --t.count;
  t.changed.notify_all();
}

constexpr std::size_t kRecvSize = 65535;

// Keep-alive probes on every connection: a peer that vanished without a word
// is found out within about two minutes instead of never.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

constexpr std::uint16_t kWsaTimedOut = 10060;

std::int64_t Now() {
  return detail::SocketClockNow().time_since_epoch().count();
}

std::int64_t After(std::chrono::milliseconds span) {
  const std::int64_t at =
      Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(span).count();
  return at == 0 ? 1 : at;
}

// Milliseconds until `deadline` (ticks), rounded up so a poll never wakes early.
int MsUntil(std::int64_t deadline) {
  const std::int64_t left = deadline - Now();
  if (left <= 0) return 0;
  const auto ms =
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::duration(left));
  return static_cast<int>(std::min<std::int64_t>(ms.count(), 1 << 30));
}

void KeepAlive(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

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

bool StopSocketThreads(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(Threads().mutex);
    for (TCustomSocket* socket : Threads().running) socket->FreeSocket();
  }
  return WaitForSocketThreads(timeout);
}

void SocketDisposer::operator()(TCustomSocket* socket) const {
  if (socket != nullptr) socket->Dispose();
}

TCustomSocket::TCustomSocket() {
  if (!detail::PrepareMainThreadHandOver()) handOverError_ = errno != 0 ? errno : EMFILE;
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

std::size_t TCustomSocket::SystemUnacked() const {
  std::lock_guard lock(fdMutex_);
  int count = 0;
#ifdef TIOCOUTQ
  if (fd_ < 0 || shut_ || ::ioctl(fd_, TIOCOUTQ, &count) != 0 || count < 0) count = 0;
#endif
  return static_cast<std::size_t>(count);
}

std::size_t TCustomSocket::UnackedBytes() const {
  bool open;
  {
    std::lock_guard lock(fdMutex_);
    open = fd_ >= 0 && !shut_;
  }
  // A close between the two looks lost the system's part: it is 0 then anyway
  // once the owner closed, and the worker records it when the peer closed.
  return queued_ + (open ? SystemUnacked() : unackedAtEnd_.load());
}

int TCustomSocket::Fd() const {
  std::lock_guard lock(fdMutex_);
  return fd_;
}

std::uint32_t TCustomSocket::Resolve(const std::string& name) {
  std::uint16_t error;
  return ResolveHost(name, &error);
}

void TCustomSocket::Connect() {
  {
    std::lock_guard lock(lifeMutex_);
    if (working_ || started_) return;
  }
  working_ = true;
  ClientMode = true;
  connected_ = false;
  if (handOverError_ != 0 || !wake_.Valid()) {
    FailToStart(handOverError_ != 0 ? handOverError_ : wake_.Error());
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FailToStart(errno);
    return;
  }
  KeepAlive(fd);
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
  if (handle >= 0) {
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
    // Accepted connections probe too: a receiving side whose sender vanished
    // without a FIN or RST would otherwise wait for data forever.
    KeepAlive(handle);
  }
  {
    std::lock_guard lock(fdMutex_);
    fd_ = handle;
  }
  if (handOverError_ != 0 || !wake_.Valid()) {
    FailToStart(handOverError_ != 0 ? handOverError_ : wake_.Error());
    return;
  }
  Start();
}

void TCustomSocket::Start() {
  bool failed = false;
  int error = EAGAIN;
  {
    std::lock_guard lock(lifeMutex_);
    ThreadStarted(this);
    try {
      if (detail::ThreadStartShallFail()) throw std::system_error(EAGAIN, std::generic_category());
      thread_ = std::thread(&TCustomSocket::ThreadMain, this);
      started_ = true;
    } catch (const std::system_error& e) {
      failed = true;
      if (e.code().value() != 0) error = e.code().value();
    }
  }
  if (failed) {
    ThreadLeaving(this);
    ThreadEnded();
    FailToStart(error);
  }
}

// No descriptor or no thread to be had: the owner hears of it as of any error,
// from the event loop, so that it may retry from its handler without recursing.
void TCustomSocket::FailToStart(int posixError) {
  LastErrCode = detail::WinSockError(posixError);
  LastErrMsg = ErrorText(ERRMSG_SOCKET);
  handOver_.Later([this] {
    try {
      OnError();
    } catch (const std::exception& e) {
      if (OnSocketThreadException) OnSocketThreadException(this, e.what());
    }
  });
}

bool TCustomSocket::SendData(const void* data, std::size_t length) {
  if (Terminated()) return false;
  if (length == 0) return true;
  {
    std::lock_guard lock(SendQueue);
    SendQueue.AddPacket(data, length);
    queued_ += std::min(length, TNetBuffer::kMaxChunk);
    DataSentSignalled = false;
    const std::size_t mark = lowWater_;
    if (mark > 0 && queued_ > mark) AboveLowWater = true;
  }
  wake_.Signal();
  return true;
}

void TCustomSocket::FreeSocket() {
  terminated_ = true;
  handOver_.Cancel();
  if (flushDeadline_ == 0) {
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

void TCustomSocket::Close(std::chrono::milliseconds flushTime) {
  // Only a worker in its loop can still send; the deadline goes first, so that a
  // worker that sees the stop request also sees it.
  if (connected_ && !terminated_) flushDeadline_ = After(flushTime);
  FreeSocket();
}

void TCustomSocket::ArmReplyTimer(std::chrono::milliseconds timeout) {
  replyDeadline_ = timeout.count() > 0 ? After(timeout) : 0;
  wake_.Signal();
}

int TCustomSocket::ReplyWaitMs() const {
  const std::int64_t deadline = replyDeadline_;
  return deadline == 0 ? -1 : MsUntil(deadline);
}

bool TCustomSocket::ReplyOverdue() const {
  const std::int64_t deadline = replyDeadline_;
  return deadline != 0 && Now() >= deadline;
}

void TCustomSocket::ReportTimeout() {
  LastErrCode = kWsaTimedOut;
  LastErrMsg = ErrorText(ERRMSG_CONN_TIMEOUT);
  LastErrKind = ERR_CONNTIMEOUT;
  if (!Terminated()) HandOver(&TCustomSocket::OnError);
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
  // Whatever ended the worker, the socket is dead now.
  terminated_ = true;
  working_ = false;
  connected_ = false;
  ThreadLeaving(this);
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
  const int fd = Fd();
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
    const int rc = ::poll(fds.data(), fds.size(), ReplyWaitMs());
    if (rc < 0 && errno != EINTR) {
      LastErrCode = detail::WinSockError(errno);
      return ConnectResult::Failed;
    }
    if (Terminated()) return ConnectResult::Aborted;
    if (rc > 0 && fds[1].revents != 0) wake_.Clear();
    if (rc <= 0 || fds[0].revents == 0) {
      // Only a connect still under way has run out of time.
      if (ReplyOverdue()) return ConnectResult::TimedOut;
      continue;
    }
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
    ProxyIP = ResolveHost(ProxyHost, &resolveError);
    if (ProxyIP == 0xFFFFFFFFu) {
      if (!Terminated()) {
        LastErrCode = resolveError;
        LastErrMsg = ErrorText(ERRMSG_RESOLVE);
        HandOver(&TCustomSocket::OnError);
      }
      return;
    }
    if (ReplyTimeout.count() > 0) replyDeadline_ = After(ReplyTimeout);
    switch (ConnectToFirstHop()) {
      case ConnectResult::Aborted:
        return;
      case ConnectResult::TimedOut:
        ReportTimeout();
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
  if (!HandOver(&TCustomSocket::OnConnect)) {
    Flush();
    return;
  }
  RunLoop();
}

// Blocks on the socket and on the wake-up event (signalled by SendData and
// FreeSocket) instead of polling, so an idle connection costs no CPU.
void TCustomSocket::RunLoop() {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kRecvSize]);
  const int fd = Fd();
  bool wantWrite = false;
  while (!Terminated()) {
    if (!wantWrite) {
      const PumpResult pumped = ProcessBuffer(false);
      if (pumped == PumpResult::Failed) break;
      wantWrite = pumped == PumpResult::Blocked;
      if (Terminated()) break;
    }
    std::array<pollfd, 2> fds{
        {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_.Fd(), POLLIN, 0}}};
    const int rc = ::poll(fds.data(), fds.size(), ReplyWaitMs());
    if (rc < 0) {
      if (errno == EINTR) continue;
      LastErrCode = detail::WinSockError(errno);
      LastErrMsg = ErrorText(ERRMSG_RECV);
      if (!Terminated()) HandOver(&TCustomSocket::OnError);
      return;
    }
    if (Terminated()) break;
    if (rc > 0 && fds[1].revents != 0) wake_.Clear();
    const short ready = rc > 0 ? fds[0].revents : 0;
    if (wantWrite && (ready & (POLLOUT | POLLERR | POLLHUP)) != 0) wantWrite = false;
    if ((ready & (POLLIN | POLLERR | POLLHUP)) == 0) {
      // The bound is on the peer's silence: bytes that came in time are read first,
      // however late this thread gets to them. Once they are read the next poll
      // finds nothing waiting, so a proxy that drips its answer cannot escape it.
      if (ReplyOverdue()) {
        ReportTimeout();
        return;
      }
      continue;
    }

    const ssize_t got = ::recv(fd, buffer.get(), kRecvSize, 0);
    if (got == 0) {
      // What the peer left unacknowledged tells the owner whether it took all.
      unackedAtEnd_ = SystemUnacked();
      if (!Terminated()) HandOver(&TCustomSocket::OnDisconnect);
      return;
    }
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      const std::uint16_t code = detail::WinSockError(errno);
      if (Terminated()) break;
      if (code == WSAECONNRESET || code == WSAECONNABORTED) {
        unackedAtEnd_ = SystemUnacked();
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
    if (!HandOver(&TCustomSocket::OnReceive)) break;
  }
  Flush();
}

// After the owner closed in order: what is queued goes out, then our FIN, and the
// peer gets until the deadline to end its side, so that a reset from a close
// with unread bytes cannot throw away what we sent.
void TCustomSocket::Flush() {
  const std::int64_t deadline = flushDeadline_;
  if (deadline == 0) return;
  const int fd = Fd();
  for (;;) {
    const PumpResult pumped = ProcessBuffer(true);
    if (pumped == PumpResult::Failed) return;
    if (pumped == PumpResult::Idle) break;
    pollfd out{fd, POLLOUT, 0};
    const int rc = ::poll(&out, 1, MsUntil(deadline));
    if (rc < 0 && errno != EINTR) return;
    if (rc == 0) return;
  }
  ::shutdown(fd, SHUT_WR);
  std::array<std::uint8_t, 4096> discard;
  for (;;) {
    pollfd in{fd, POLLIN, 0};
    const int rc = ::poll(&in, 1, MsUntil(deadline));
    if (rc < 0 && errno != EINTR) return;
    if (rc == 0) return;
    const ssize_t got = ::recv(fd, discard.data(), discard.size(), 0);
    if (got == 0) return;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
  }
}

TCustomSocket::PumpResult TCustomSocket::ProcessBuffer(bool quiet) {
  std::array<std::uint8_t, TNetBuffer::kMaxChunk> chunk;
  const int fd = Fd();
  for (;;) {
    if (!quiet && Terminated()) return PumpResult::Failed;
    std::size_t count;
    bool report = false;
    {
      std::lock_guard lock(SendQueue);
      count = SendQueue.GetPacket(chunk.data(), chunk.size());
      if (count == 0) {
        SendQueue.DelPacket();  // a used-up head chunk, if any
        if (!SendQueue.Empty()) continue;
        report = !DataSentSignalled;
        DataSentSignalled = true;
      }
    }
    if (count == 0) {
      if (!report || quiet) return PumpResult::Idle;
      if (!HandOver(&TCustomSocket::OnDataSent)) return PumpResult::Failed;
      continue;  // the handler may have queued more
    }
    const ssize_t sent = ::send(fd, chunk.data(), count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return PumpResult::Blocked;
      if (quiet) return PumpResult::Failed;
      LastErrCode = detail::WinSockError(errno);
      LastErrMsg = ErrorText(ERRMSG_SEND);
      if (!Terminated()) HandOver(&TCustomSocket::OnError);
      return PumpResult::Failed;
    }
    bool crossed = false;
    {
      std::lock_guard lock(SendQueue);
      if (SendQueue.SkipData(static_cast<std::size_t>(sent))) SendQueue.DelPacket();
      queued_ -= static_cast<std::size_t>(sent);
      if (AboveLowWater && queued_ <= lowWater_) {
        AboveLowWater = false;
        crossed = true;
        // The same moment as a drained queue: one report for both.
        if (queued_ == 0) DataSentSignalled = true;
      }
    }
    if (crossed && !quiet && !HandOver(&TCustomSocket::OnDataSent)) return PumpResult::Failed;
  }
}

void TProxySocket::Execute() {
  if (!ProxyRslv && !Host.empty()) {
    std::uint16_t resolveError;
    HostIP = ResolveHost(Host, &resolveError);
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
  // The handler may free this socket, and one that never started goes at once:
  // the text it was handed must outlive it.
  const std::string text = LastErrMsg;
  if (_OnError) _OnError(this, LastErrKind, text);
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
  if (!PassThrough) return;
  ReplyArrived();
  if (_OnReceive) _OnReceive(this, RecvData, RecvLen);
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
