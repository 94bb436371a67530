#pragma once
// One TCP connection per object, each object its own worker thread that
// resolves, connects, receives and sends, and hands every event to the main
// thread, waiting there until the handler has run.
//
// Ownership: create sockets with MakeSocket<T>() and hold them in a SocketPtr.
// Dropping a SocketPtr disposes of the socket: a running worker is told to stop
// and frees the object itself when it ends; an idle object is freed at once.
// Every socket class keeps its destructor protected, so nothing else can end one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "icq/codec/errors.h"
#include "icq/net/net_buffer.h"
#include "icq/net/net_events.h"
#include "icq/platform/main_thread.h"
#include "icq/platform/posix.h"

namespace icq {

class TCustomSocket;

struct SocketDisposer {
  void operator()(TCustomSocket* socket) const;
};

template <class T>
using SocketPtr = std::unique_ptr<T, SocketDisposer>;

template <class T, class... Args>
SocketPtr<T> MakeSocket(Args&&... args) {
  return SocketPtr<T>(new T(std::forward<Args>(args)...));
}

// Number of socket worker threads that have not ended yet, and a wait for all of
// them to end. False when `timeout` passed first.
int SocketThreadCount();
bool WaitForSocketThreads(std::chrono::milliseconds timeout);

// For the program's exit, on the main thread: tells every socket whose worker
// still runs to stop (no event follows; a socket closing in order keeps its own
// short bound), then waits as WaitForSocketThreads does. A worker that waits for
// the main thread is let go first, so the wait cannot stall on it.
bool StopSocketThreads(std::chrono::milliseconds timeout);

class TCustomSocket {
 public:
  TCustomSocket();
  TCustomSocket(const TCustomSocket&) = delete;
  TCustomSocket& operator=(const TCustomSocket&) = delete;

  // Starts a client connection to ProxyHost:ProxyPort; once per object. A failure
  // to start (no descriptor, no thread) is reported like every other event: from
  // the event loop, after Connect has returned.
  void Connect();
  // Starts on an already accepted socket, which the object then owns.
  void StartWork(int handle);
  // Queues a copy of the bytes; any thread. A chunk above 65535 bytes is cut.
  // False, and nothing queued, once the socket has been closed or has ended.
  bool SendData(const void* data, std::size_t length);
  bool SendStr(std::string_view text) { return SendData(text.data(), text.size()); }
  // Bytes queued and not yet handed to the kernel; any thread.
  std::size_t QueuedBytes() const { return queued_; }
  // Bytes the peer has not acknowledged yet: the queue and what the system holds
  // sent but unacknowledged (only the queue where the system does not tell).
  // Once the peer has closed, what was left when it did. Any thread.
  std::size_t UnackedBytes() const;
  // With a mark above 0, OnDataSent also comes each time the queue falls to or
  // below it after having been above it (once per crossing); the report of a
  // drained queue stays as it is, but one moment never gives two reports. With
  // 0 (the default) only a drained queue is reported. Any thread.
  void SetSendLowWater(std::size_t bytes) { lowWater_ = bytes; }
  std::size_t GetSendLowWater() const { return lowWater_; }
  // Asks the worker to stop and closes the connection; no event follows.
  void FreeSocket();
  // Closes in order: no event follows, but a connected socket first sends what is
  // queued, then ends its side and gives the peer until `flushTime` has passed to
  // end its own; then, or at once when it is not connected, as FreeSocket.
  void Close(std::chrono::milliseconds flushTime);

  // Bounds the wait for an answer: the time from the start of the TCP connect
  // until the first bytes reach the owner (so a proxy handshake included). Zero:
  // no bound. Set before Connect. Passing it is an error (ERR_CONNTIMEOUT, text 9).
  std::chrono::milliseconds ReplyTimeout{0};
  // Main thread: starts such a bound again, for an answer to a request sent later.
  void ArmReplyTimer(std::chrono::milliseconds timeout);

  // Dotted decimal, else the first address of a host-name lookup, else all ones.
  static std::uint32_t Resolve(const std::string& name);

  int Sock() const;
  bool Working() const { return working_; }
  bool Connected() const { return connected_; }
  // True once the socket was told to stop or its worker has ended: it is dead.
  bool Terminated() const { return terminated_; }

  // First hop: the proxy when there is one, else the destination itself.
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  TICQLangType ErrorLang = LANG_EN;
  // Raised when the worker dies of an exception (on the main thread).
  TOnSocketThreadException OnSocketThreadException;

  // Filled by the worker before an event is handed over; read them in handlers.
  std::uint32_t ProxyIP = 0xFFFFFFFFu;
  std::uint16_t LastErrCode = 0;
  std::string LastErrMsg;
  // ERR_PROXY when a proxy refused; what a connect error carries to the owner.
  TErrorType LastErrKind = ERR_SOCKET;
  const std::uint8_t* RecvData = nullptr;
  std::uint32_t RecvLen = 0;

 protected:
  virtual ~TCustomSocket();

  // Worker thread body.
  virtual void Execute();

  // Notifications, run on the main thread. The defaults of the three failures
  // close the socket; the others do nothing.
  virtual void OnError();
  virtual void OnConnect() {}
  virtual void OnConnectError();
  virtual void OnDisconnect();
  virtual void OnReceive() {}
  virtual void OnDataSent() {}

  // Runs a notification on the main thread and waits for it (a direct call when
  // already there). False when the socket was disposed of first.
  bool HandOver(void (TCustomSocket::*notification)());

  // The owner has its first answer: the reply bound stops.
  void ReplyArrived() { replyDeadline_ = 0; }

  // Numbered error text in this socket's language.
  std::string ErrorText(std::uint32_t number) const;

  bool ClientMode = false;

 private:
  friend struct SocketDisposer;
  enum class PumpResult { Idle, Blocked, Failed };
  enum class ConnectResult { Connected, Failed, TimedOut, Aborted };

  void Start();
  void FailToStart(int posixError);
  void ThreadMain();
  void Dispose();
  void RunLoop();
  void Flush();
  ConnectResult ConnectToFirstHop();
  // `quiet`: while closing in order, with no owner to tell.
  PumpResult ProcessBuffer(bool quiet);
  int ReplyWaitMs() const;
  bool ReplyOverdue() const;
  void ReportTimeout();
  void ReportThreadException(const std::string& text);
  int Fd() const;
  void CloseHandle();

  TNetBuffer SendQueue;
  bool DataSentSignalled = false;  // guarded by SendQueue's lock
  bool AboveLowWater = false;      // guarded by SendQueue's lock
  // Changed under SendQueue's lock; read anywhere.
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> lowWater_{0};

  detail::WakeEvent wake_;
  detail::HandOver handOver_;
  int handOverError_ = 0;  // errno when the main-thread hand-over could not be set up
  std::atomic<bool> working_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> terminated_{false};
  // Steady-clock ticks; 0 for none.
  std::atomic<std::int64_t> replyDeadline_{0};
  std::atomic<std::int64_t> flushDeadline_{0};

  mutable std::mutex fdMutex_;
  int fd_ = -1;
  bool shut_ = false;
  // The system's unacknowledged bytes when the peer closed.
  std::atomic<std::size_t> unackedAtEnd_{0};
  // Reads the system's count of unacknowledged bytes; 0 when there is none.
  std::size_t SystemUnacked() const;

  std::mutex lifeMutex_;
  std::thread thread_;
  bool started_ = false;
  bool finished_ = false;
  bool freeOnFinish_ = false;
};

// Adds the final destination and the proxy credentials.
class TProxySocket : public TCustomSocket {
 public:
  std::string Host;                    // final destination
  std::uint32_t HostIP = 0xFFFFFFFFu;  // its address, resolved by the worker
  std::uint16_t Port = 0;
  std::string ProxyUser;
  std::string ProxyPass;
  bool ProxyAuth = false;
  bool PassThrough = false;  // received bytes go straight to the owner
  bool ProxyRslv = false;    // let the proxy resolve Host

 protected:
  ~TProxySocket() override = default;
  void Execute() override;
  // Whether the handshake sends HostIP, so that a Host that cannot be resolved
  // locally must fail before anything is sent.
  virtual bool SendsHostAddress() const { return false; }
};

// Turns the notifications into assignable handlers.
class TEventSocket : public TProxySocket {
 public:
  TNotifyEvent _OnConnect;
  TOnError _OnError;
  TNotifyEvent _OnConnectError;
  TNotifyEvent _OnDisconnect;
  TOnRecveive _OnReceive;
  TNotifyEvent _OnDataSent;

 protected:
  ~TEventSocket() override = default;
  void OnError() override;
  void OnConnect() override;
  void OnConnectError() override;
  void OnDisconnect() override;
  void OnReceive() override;
  void OnDataSent() override;

  // Delivers `length` bytes as one received chunk (used by the handshakes for
  // the bytes that follow a proxy's answer).
  void DeliverReceived(const std::uint8_t* data, std::uint32_t length);

  // The HTTP response reader tells its owner of every TCP connect.
  bool ReportsEveryConnect = false;
};

}  // namespace icq
