// The socket core against loopback servers of the tests' own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "app_teardown.h"
#include "icq/net/custom_socket.h"
#include "icq/net/my_socket.h"
#include "icq/net/net_buffer.h"
#include "icq/net/winsock.h"
#include "icq/platform/main_thread.h"
#include "socket_recorder.h"
#include "support/oscar_text.h"
#include "support/tcp_server.h"

// Declared so posix_spawn can hand the child process this process's own environment.
extern char** environ;

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::Peer;
using pelnor::testing::SocketRecorder;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;

// TearDown checks that every worker thread has ended, so no test leaves a thread that could raise
// events during the next test.
class SocketCore : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }

  // Builds an event socket aimed at host and port through ProxyHost and ProxyPort, with
  // PassThrough set; the tests below show it connecting straight to that address. The recorder is
  // attached before any test handler, so a handler set afterwards replaces the recorder's own.
  SocketPtr<TEventSocket> Open(std::uint16_t port, const std::string& host = "127.0.0.1") {
    auto socket = MakeSocket<TEventSocket>();
    socket->ProxyHost = host;
    socket->ProxyPort = port;
    socket->PassThrough = true;
    recorder.Attach(*socket);
    return socket;
  }

  SocketRecorder recorder;
};

TEST(NetBuffer, QueuesChunksWithReadPositions) {
  TNetBuffer queue;
  // TNetBuffer is itself the lock; the test holds it for its whole run.
  std::lock_guard lock(queue);
  EXPECT_EQ(queue.GetLength(), 0u);
  EXPECT_TRUE(queue.SkipData(1));  // empty queue counts as used up

  const std::string big(70000, 'x');
  queue.AddStr("abcdef");
  queue.AddStr(big);
  // The 70000-byte string is cut to one chunk of 65535 bytes, so 4465 bytes are dropped rather
  // than queued as a second chunk: 6 + 65535 = 65541.
  EXPECT_EQ(queue.GetLength(), 6u + 65535u);

  char out[TNetBuffer::kMaxChunk];
  // Skipping 2 of "abcdef" leaves 4 bytes in the first chunk, so the chunk is not used up and
  // SkipData answers false.
  EXPECT_FALSE(queue.SkipData(2));
  EXPECT_EQ(queue.GetPacket(out), 4u);
  EXPECT_EQ(std::string(out, 4), "cdef");
  // GetStr returns the same 4 bytes again, so neither GetPacket nor GetStr moves the read
  // position; only SkipData does.
  EXPECT_EQ(queue.GetStr(), "cdef");
  EXPECT_EQ(queue.GetLength(), 6u + 65535u);  // read positions do not count
  EXPECT_TRUE(queue.SkipData(4));
  // With the first chunk's position at its end, GetPacket gives 0 until DelPacket removes that
  // chunk and exposes the 65535-byte one.
  EXPECT_EQ(queue.GetPacket(out), 0u);
  queue.DelPacket();
  EXPECT_EQ(queue.GetPacket(out), 65535u);
  queue.Clear();
  EXPECT_EQ(queue.GetLength(), 0u);
}

TEST(WinSockHelpers, TextsAndAddresses) {
  // Codes outside the known WinSock set, such as 0 and 10000, map to the same fallback text.
  EXPECT_EQ(WSAErrorToStr(10054), "Connection reset by peer");
  EXPECT_EQ(WSAErrorToStr(10061), "Connection refused");
  EXPECT_EQ(WSAErrorToStr(11001), "Host not found");
  EXPECT_EQ(WSAErrorToStr(11004), "No Data");
  EXPECT_EQ(WSAErrorToStr(0), "Not a WinSock error");
  EXPECT_EQ(WSAErrorToStr(10000), "Not a WinSock error");
  EXPECT_EQ(WSockAddrToIp(htonl(0x7F000001)), "127.0.0.1");
  // Resolve takes dotted text or a name and returns the address in network byte order; an
  // unresolvable name gives 0xFFFFFFFF.
  EXPECT_EQ(TCustomSocket::Resolve("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(TCustomSocket::Resolve("localhost"), htonl(0x7F000001));
  EXPECT_EQ(TCustomSocket::Resolve("no-such-host.invalid"), 0xFFFFFFFFu);
}

TEST(WinSockHelpers, WaitForReadSeesPendingBytes) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The timeout is in microseconds: 1000 is one millisecond, and nothing is waiting on the empty
  // pair yet.
  EXPECT_FALSE(WaitForRead(pair[0], 1000));
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  EXPECT_TRUE(WaitForRead(pair[0], 2000000));  // more than a second's worth of microseconds
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(SocketCore, EchoesAndReportsEachDrainedQueueOnce) {
  TcpServer echo([](Peer& peer) {
    while (auto bytes = peer.Read(1)) peer.Write(*bytes);
  });
  auto socket = Open(echo.Port());
  // Queued in the connect handler: they go out in order before the pump reports.
  socket->_OnConnect = [&](void*) {
    recorder.events.push_back("connect");
    socket->SendStr("one ");
    socket->SendData("x", 0);  // nothing at all
    socket->SendStr("two ");
    socket->SendStr("three");
  };
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "one two three"; }));
  EXPECT_EQ(recorder.Count("sent"), 1);
  EXPECT_EQ(recorder.events.front(), "connect");
  EXPECT_TRUE(socket->Connected());

  // After the connect handler, a zero-length send still queues nothing; only "!" goes out, so the
  // queue drains once more and the second data-sent notice follows.
  socket->SendData("x", 0);
  socket->SendStr("!");
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "one two three!"; }));
  EXPECT_TRUE(WaitUntil([&] { return recorder.Count("sent") == 2; }));
}

// The sink counts bytes until the connection ends, so 65535 rather than 70000 shows the chunk cut
// on the sending side.
TEST_F(SocketCore, CutsAChunkAt65535Bytes) {
  std::atomic<std::size_t> got{0};
  TcpServer sink([&](Peer& peer) { got = peer.ReadToEnd().size(); });
  auto socket = Open(sink.Port());
  const std::string big(70000, 'z');
  socket->_OnConnect = [&](void*) { socket->SendStr(big); };
  socket->Connect();
  // Waiting for the drained-queue notice before disposal makes sure the bytes were handed to the
  // system before the socket goes.
  ASSERT_TRUE(recorder.WaitFor("sent"));
  // Disposing the socket ends the connection, which lets the sink's ReadToEnd return.
  socket.reset();
  ASSERT_TRUE(WaitUntil([&] { return got == 65535; })) << got;
}

// Port 1 is never tried: resolution fails first, so the only event is the error, with no connect
// or connect-error.
TEST_F(SocketCore, UnknownHostIsAnErrorWithoutConnectAttempt) {
  auto socket = Open(1, "no-such-host.invalid");
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("error 0"));
  EXPECT_EQ(recorder.errorText, "Could not resolve host");
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"error 0"});
  EXPECT_FALSE(socket->Working());
}

TEST_F(SocketCore, RefusedConnectIsAConnectError) {
  auto socket = Open(pelnor::testing::FreeLoopbackPort());
  socket->ErrorLang = LANG_RU;
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  // 10061 is the refused code that WSAErrorToStr also knows; the message follows ErrorLang and is
  // compared in CP1251.
  EXPECT_EQ(socket->LastErrCode, 10061);
  EXPECT_EQ(socket->LastErrMsg, pelnor::testing::oscar::Utf8ToCp1251("Невозможно подключиться"));
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"connect-error"});
}

TEST_F(SocketCore, PeerCloseAndResetAreDisconnects) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    SocketRecorder local;
    // Assigning an empty recorder clears the events and bytes left from the previous round while
    // keeping the handlers bound to the same object.
    recorder = local;
    TcpServer server([&](Peer& peer) {
      peer.Write("bye");
      // The server waits for one byte before closing or resetting, so the client receives "bye"
      // first; the "k" sent below releases it.
      if (!peer.Read(1)) return;
      if (reset) {
        peer.Reset();
      } else {
        peer.Close();
      }
    });
    auto socket = Open(server.Port());
    socket->Connect();
    ASSERT_TRUE(WaitUntil([&] { return recorder.received == "bye"; }));
    socket->SendStr("k");
    ASSERT_TRUE(recorder.WaitFor("disconnect"));
    // A reset counts as a plain disconnect in the same place as a close; neither round raises an
    // error event.
    EXPECT_EQ(recorder.Main(), (std::vector<std::string>{"connect", "receive 3", "disconnect"}));
    EXPECT_FALSE(socket->Connected());
  }
}

TEST_F(SocketCore, NoEventAfterFreeSocket) {
  TcpServer server([](Peer& peer) {
    peer.Write("hello");
    peer.WaitClosed();
    peer.Reset();
  });
  auto socket = Open(server.Port());
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("receive 5"));
  const auto before = recorder.events;
  // FreeSocket ends the connection at once: the handle becomes -1 and the socket stops working
  // before it is disposed.
  socket->FreeSocket();
  EXPECT_FALSE(socket->Working());
  EXPECT_EQ(socket->Sock(), -1);
  socket.reset();
  ASSERT_TRUE(AllSocketThreadsEnded());
  pelnor::testing::ProcessPendingEvents();
  // The server resets the connection once the client goes; no disconnect or error reaches the
  // recorder after FreeSocket.
  EXPECT_EQ(recorder.events, before);
}

// The owner disposes of a socket while its worker waits for the main thread to
// take an event: the worker is released, the event never runs.
TEST_F(SocketCore, DisposalReleasesAWorkerBlockedInHandOver) {
  TcpServer server([](Peer& peer) {
    // The server answers only after reading a byte, so the "g" sent below makes the worker produce
    // a receive event to hand to the main thread.
    if (peer.Read(1)) peer.Write("data");
    peer.WaitClosed();
  });
  auto socket = Open(server.Port());
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect"));
  socket->SendStr("g");
  // Without running the event loop, wait for an event to be posted.
  const auto deadline = std::chrono::steady_clock::now() + pelnor::testing::kGenerousTimeout;
  // Spins without pumping events, so the worker stays blocked in the hand-over until the disposal
  // below.
  while (detail::PendingHandOvers() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_GT(detail::PendingHandOvers(), 0);
  socket.reset();
  ASSERT_TRUE(AllSocketThreadsEnded());  // no event loop ran meanwhile
  pelnor::testing::ProcessPendingEvents();
  // The receive that was waiting never runs; only the earlier connect was recorded.
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"connect"});
}

// The application object goes away while workers are alive, one of them waiting
// for the main thread: a process of its own runs that (the tests' app lives on).
TEST(AppTeardown, ReleasesWaitingWorkersAndLetsEveryWorkerEnd) {
  std::string self = "/proc/self/exe";
  std::string flag = pelnor::testing::kAppTeardownFlag;
  // The test binary reruns itself with the teardown flag, and a zero exit status from that child
  // is the test's verdict.
  char* argv[] = {self.data(), flag.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A listener whose one-slot backlog is full leaves a new connect pending.
TEST_F(SocketCore, DisposalAbortsAPendingConnect) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A backlog of 0 together with two filler connects below fills the queue, so the socket's own
  // connect is not completed.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  auto socket = Open(ntohs(addr.sin_port));
  socket->Connect();
  // Polls the kernel's view of the socket until its state is SYN_SENT, meaning the connect is
  // still in progress when the socket is disposed.
  ASSERT_TRUE(WaitUntil([&] {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(socket->Sock(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_SYN_SENT;
  }));
  socket.reset();
  EXPECT_TRUE(AllSocketThreadsEnded());
  pelnor::testing::ProcessPendingEvents();
  // Disposal during the connect raises nothing, neither connect nor connect-error.
  EXPECT_TRUE(recorder.events.empty());
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// The exception escapes the receive handler on the worker; its text comes back through
// OnSocketThreadException, raised on the main thread.
TEST_F(SocketCore, AHandlerThatThrowsEndsTheThreadWithAReport) {
  TcpServer server([](Peer& peer) {
    peer.Write("boom");
    peer.WaitClosed();
  });
  auto socket = Open(server.Port());
  std::string report;
  bool onMainThread = false;
  socket->_OnReceive = [](void*, const std::uint8_t*, std::uint32_t) {
    throw std::runtime_error("handler failed");
  };
  socket->OnSocketThreadException = [&](void*, const std::string& text) {
    report = text;
    onMainThread = detail::IsMainThread();
  };
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return !report.empty(); }));
  EXPECT_EQ(report, "handler failed");
  EXPECT_TRUE(onMainThread);
}

// Twenty sockets each queue 5000 bytes while the server writes up to 50 blocks of 1000, so after
// one pump they are in mixed states when all are dropped.
TEST_F(SocketCore, ManySocketsDisposedInEveryState) {
  TcpServer server([](Peer& peer) {
    for (int i = 0; i < 50 && peer.Write(std::string(1000, 'd')); ++i) {
    }
    peer.WaitClosed();
  });
  std::vector<SocketPtr<TEventSocket>> sockets;
  for (int i = 0; i < 20; ++i) {
    sockets.push_back(Open(server.Port()));
    sockets.back()->Connect();
    sockets.back()->SendStr(std::string(5000, 's'));
  }
  // Some connecting, some connected, some with events waiting: drop them all.
  pelnor::testing::ProcessPendingEvents();
  sockets.clear();
  EXPECT_TRUE(AllSocketThreadsEnded());
}

TEST_F(SocketCore, MySocketOnAnAcceptedHandleStartsAtOnce) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::vector<std::string> events;
  std::string received;
  int reportedHandle = 0;
  {
    TMySocket wrapper;
    wrapper.OnConnectProc = [&](void* sender) {
      events.push_back(sender == &wrapper ? "connect" : "connect from a stranger");
    };
    wrapper.OnReceiveProc = [&](void*, int handle, const std::uint8_t* data, std::uint32_t n) {
      reportedHandle = handle;
      received.append(reinterpret_cast<const char*>(data), n);
    };
    wrapper.OnDisconnect = [&](void*) { events.push_back("disconnect"); };
    // Handing over an already connected handle starts the socket without Connect, and a connect
    // event follows.
    wrapper.SetClientSocket(pair[0]);
    EXPECT_EQ(wrapper.GetClientSocket(), pair[0]);
    EXPECT_EQ(wrapper.GetProxyType(), P_NONE);
    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), "connect");
    ASSERT_EQ(::write(pair[1], "peer", 4), 4);
    ASSERT_TRUE(WaitUntil([&] { return received == "peer"; }));
    // A socket started on a handed-over handle reports that handle with each receive; contrast the
    // -1 of a socket that connected itself, below.
    EXPECT_EQ(reportedHandle, pair[0]);
    wrapper.SendData("back", 4);
    char buf[4];
    ASSERT_EQ(::read(pair[1], buf, 4), 4);
    ::close(pair[1]);
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "disconnect");
    EXPECT_FALSE(wrapper.Connected());
  }
}

// A direct session commonly frees its wrapper when the peer hangs up.
TEST_F(SocketCore, MySocketFreedInsideItsDisconnectHandler) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto wrapper = std::make_unique<TMySocket>();
  bool connected = false;
  bool disconnected = false;
  wrapper->OnConnectProc = [&](void*) { connected = true; };
  wrapper->OnDisconnect = [&](void*) {
    disconnected = true;
    // Destroying the wrapper from inside its own disconnect handler must not touch the freed
    // object afterwards.
    wrapper.reset();
  };
  wrapper->SetClientSocket(pair[0]);
  ASSERT_TRUE(WaitUntil([&] { return connected; }));
  ::close(pair[1]);
  ASSERT_TRUE(WaitUntil([&] { return disconnected; }));
  EXPECT_EQ(wrapper, nullptr);
}

TEST_F(SocketCore, MySocketConnectsAndReconnects) {
  TcpServer echo([](Peer& peer) {
    while (auto bytes = peer.Read(1)) peer.Write(*bytes);
  });
  TMySocket wrapper;
  int connects = 0;
  std::string received;
  wrapper.OnConnectProc = [&](void*) { ++connects; };
  wrapper.OnReceiveProc = [&](void*, int handle, const std::uint8_t* data, std::uint32_t n) {
    // A wrapper that made its own connection reports -1 as the handle.
    EXPECT_EQ(handle, -1);
    received.append(reinterpret_cast<const char*>(data), n);
  };
  wrapper.Host = "127.0.0.1";
  wrapper.Port = echo.Port();
  // Setting a proxy host does not redirect the connection: both rounds reach the echo server at
  // Host and Port.
  wrapper.SetProxyHost("ignored.example");
  for (int round = 1; round <= 2; ++round) {
    wrapper.Connect();
    ASSERT_TRUE(WaitUntil([&] { return connects == round; }));
    wrapper.SendData("ab", 2);
    // Received bytes accumulate across rounds, so round 2 expects 4.
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2u * round; }));
    wrapper.Disconnect();
    EXPECT_FALSE(wrapper.Connected());
  }
}

}  // namespace
}  // namespace icq
