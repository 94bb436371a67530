// How sockets start, fail to start, close in order and stop at exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <type_traits>

#include "icq/net/custom_socket.h"
#include "icq/net/http_sockets.h"
#include "icq/net/socks_sockets.h"
#include "icq/platform/main_thread.h"
#include "icq/platform/posix.h"
#include "socket_recorder.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::Peer;
using pelnor::testing::SocketRecorder;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;

// Only the disposer may end a socket: a running worker frees its own object.
static_assert(!std::is_destructible_v<TCustomSocket>);
static_assert(!std::is_destructible_v<TProxySocket>);
static_assert(!std::is_destructible_v<TEventSocket>);
static_assert(!std::is_destructible_v<TSOCKSSocket>);
static_assert(!std::is_destructible_v<TSOCKS4Socket>);
static_assert(!std::is_destructible_v<TSOCKS5Socket>);
static_assert(!std::is_destructible_v<THTTPSSocket>);
static_assert(!std::is_destructible_v<THTTPSocket>);

class SocketLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }

  SocketPtr<TEventSocket> Open(std::uint16_t port) {
    auto socket = MakeSocket<TEventSocket>();
    socket->ProxyHost = "127.0.0.1";
    socket->ProxyPort = port;
    socket->PassThrough = true;
    recorder.Attach(*socket);
    return socket;
  }

  SocketRecorder recorder;
};

TEST_F(SocketLifecycle, AThreadThatCannotStartIsAnErrorFromTheEventLoop) {
  auto socket = Open(1);
  detail::FailThreadStarts(1);
  socket->Connect();
  EXPECT_TRUE(recorder.events.empty());  // not from inside Connect
  ASSERT_TRUE(recorder.WaitFor("error 0"));
  EXPECT_EQ(recorder.errorText, "Could not create stream socket");
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"error 0"});
  EXPECT_TRUE(socket->Terminated());
  EXPECT_FALSE(socket->SendStr("late"));
}

TEST_F(SocketLifecycle, DisposedBeforeItsStartFailureIsReportedRaisesNothing) {
  auto socket = Open(1);
  detail::FailThreadStarts(1);
  socket->Connect();
  socket.reset();
  pelnor::testing::ProcessPendingEvents();
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(SocketLifecycle, ClientSocketsProbeAnIdlePeer) {
  TcpServer server([](Peer& peer) { peer.WaitClosed(); });
  auto socket = Open(server.Port());
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect"));
  int on = 0, idle = 0;
  socklen_t size = sizeof on;
  ASSERT_EQ(::getsockopt(socket->Sock(), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
  size = sizeof idle;
  ASSERT_EQ(::getsockopt(socket->Sock(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size), 0);
  EXPECT_EQ(on, 1);
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle, 300);  // minutes, not the system's two hours
}

// The worker still sends what was queued, then ends its side and waits for the
// peer's; the owner hears nothing more.
TEST_F(SocketLifecycle, CloseSendsWhatIsQueuedFirst) {
  std::atomic<std::size_t> got{0};
  TcpServer server([&](Peer& peer) {
    peer.Write("go");
    got = peer.ReadToEnd().size();
  });
  auto socket = Open(server.Port());
  socket->_OnReceive = [&](void*, const std::uint8_t*, std::uint32_t) {
    for (int i = 0; i < 20; ++i) socket->SendStr(std::string(60000, 'q'));
    socket->Close(pelnor::testing::kGenerousTimeout);
    socket.reset();
  };
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return got == 20u * 60000; })) << got;
  EXPECT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"connect"});
}

// A peer that reads nothing cannot hold a closing socket beyond its bound.
TEST_F(SocketLifecycle, CloseGivesUpOnAPeerThatReadsNothing) {
  std::promise<void> done;
  std::shared_future<void> released = done.get_future().share();
  TcpServer server([&](Peer& peer) {
    peer.Write("go");
    released.wait_for(pelnor::testing::kGenerousTimeout);
  });
  auto socket = Open(server.Port());
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("receive 2"));
  for (int i = 0; i < 200; ++i) socket->SendStr(std::string(65535, 'w'));  // beyond all buffers
  socket->Close(std::chrono::milliseconds(50));
  socket.reset();
  EXPECT_TRUE(AllSocketThreadsEnded());
  done.set_value();
}

// The program's exit while an owner still holds a live socket whose worker waits
// for the main thread: the wait ends without the event loop running.
TEST_F(SocketLifecycle, StopAtExitLetsGoOfAWorkerWaitingForTheMainThread) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto socket = MakeSocket<TEventSocket>();
  socket->PassThrough = true;
  recorder.Attach(*socket);
  socket->StartWork(pair[0]);
  ASSERT_TRUE(recorder.WaitFor("connect"));
  pelnor::testing::ProcessPendingEvents();
  ASSERT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
  const auto deadline = std::chrono::steady_clock::now() + pelnor::testing::kGenerousTimeout;
  while (detail::PendingHandOvers() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_GT(detail::PendingHandOvers(), 0);
  EXPECT_TRUE(StopSocketThreads(pelnor::testing::kGenerousTimeout));
  EXPECT_TRUE(socket->Terminated());
  socket.reset();
  pelnor::testing::ProcessPendingEvents();
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"connect"});
  ::close(pair[1]);
}

}  // namespace
}  // namespace icq
