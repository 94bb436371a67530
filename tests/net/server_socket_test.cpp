// Listening sockets, the free-port search and the address for peers, against
// real sockets on loopback.

#include "icq/net/server_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/codec/port_range.h"
#include "icq/net/icq_net.h"
#include "icq/platform/posix.h"
#include "socket_recorder.h"
#include "support/descriptors.h"
#include "support/oscar_text.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::OpenDescriptors;
using pelnor::testing::Peer;
using pelnor::testing::ProcessPendingEvents;
using pelnor::testing::TcpServer;
using pelnor::testing::UnusedLoopbackPort;
using pelnor::testing::WaitUntil;

std::uint32_t Ip(const char* dotted) {
  return ::inet_addr(dotted);
}

// A socket listening on all local addresses at a port of the system's choosing,
// so that the port is taken for every bind on it.
struct TakenPort {
  TakenPort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof addr;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd.Get(), 1) == 0 &&
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  detail::UniqueFd fd;
  std::uint16_t port = 0;
};

// A port of the system's choosing, bound on all local addresses with address
// reuse and never listening: another bind with reuse still succeeds there,
// while the system hands the port to no one else.
struct ReusablePort {
  ReusablePort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof addr;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  detail::UniqueFd fd;
  std::uint16_t port = 0;
};

// Starts `server` on a port of the kernel's choosing: other test processes search the
// client's range from its first port and take whatever a test has just let go. Another
// process may still take the port between the kernel's choice and the bind, so a failed
// start tries a new port. 0 when none could be had.
template <typename Start>
std::uint16_t StartOnSomePort(Start start) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::uint16_t port = UnusedLoopbackPort();
    if (port != 0 && start(port)) return port;
  }
  return 0;
}

// Restores the process-wide port range when the test ends.
struct RangeGuard {
  ~RangeGuard() {
    gPortRange.First = first;
    gPortRange.Last = last;
  }
  void Set(std::uint16_t f, std::uint16_t l) {
    gPortRange.First = f;
    gPortRange.Last = l;
  }
  std::uint16_t first = gPortRange.First;
  std::uint16_t last = gPortRange.Last;
};

struct ErrorRecord {
  void* sender = nullptr;
  TErrorType type = ERR_WARNING;
  std::string text;
  int count = 0;
};

TOnError Record(ErrorRecord& into) {
  return [&into](void* sender, TErrorType type, const std::string& text) {
    into.sender = sender;
    into.type = type;
    into.text = text;
    ++into.count;
  };
}

class Listener : public ::testing::Test {
 protected:
  void TearDown() override {
    accepted.clear();
    EXPECT_TRUE(AllSocketThreadsEnded());
  }

  // Starts `server` on a free port of the range and keeps what it accepts.
  std::uint16_t StartCollecting(TSrvSocket& server) {
    server.OnClientConnected = [this](void* sender, std::unique_ptr<TMySocket> socket) {
      EXPECT_EQ(sender, senderExpected);
      // Inside the handler: the socket's first events come once it returns.
      if (prepare) prepare(*socket);
      accepted.push_back(std::move(socket));
    };
    senderExpected = &server;
    const std::uint16_t port =
        StartOnSomePort([&](std::uint16_t p) { return server.StartServer(p); });
    EXPECT_NE(port, 0);
    // After the start: a port lost to another process is not the listener's error.
    server.OnError = Record(errors);
    return port;
  }

  void* senderExpected = nullptr;
  std::function<void(TMySocket&)> prepare;
  std::vector<std::unique_ptr<TMySocket>> accepted;
  ErrorRecord errors;
};

TEST_F(Listener, AcceptedSocketIsStartedAndCarriesBytesBothWays) {
  std::string clientGot, serverGot;
  bool serverConnected = false;
  prepare = [&](TMySocket& peer) {
    peer.OnConnectProc = [&](void*) { serverConnected = true; };
    peer.OnReceiveProc = [&](void* sender, int handle, const std::uint8_t* data,
                             std::uint32_t length) {
      EXPECT_EQ(sender, &peer);
      EXPECT_EQ(handle, peer.GetClientSocket());
      serverGot.append(reinterpret_cast<const char*>(data), length);
      if (serverGot == "ping") peer.SendData("pong", 4);
    };
  };
  TSrvSocket server;
  const std::uint16_t port = StartCollecting(server);
  EXPECT_TRUE(server.GetActive());
  EXPECT_EQ(server.GetPort(), port);

  TMySocket client;
  client.Host = "127.0.0.1";
  client.Port = port;
  client.OnConnectProc = [&](void*) { client.SendData("ping", 4); };
  client.OnReceiveProc = [&](void*, int, const std::uint8_t* data, std::uint32_t length) {
    clientGot.append(reinterpret_cast<const char*>(data), length);
  };
  client.Connect();
  ASSERT_TRUE(WaitUntil([&] { return clientGot == "pong"; }));
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(serverConnected);
  EXPECT_TRUE(accepted[0]->Connected());
  EXPECT_EQ(errors.count, 0);
  client.Disconnect();
}

// Without a handler the listener closes each connection; the peer sees the end.
TEST_F(Listener, ConnectionsWithoutAHandlerAreClosed) {
  TSrvSocket wrapper;
  TTCPServer bare;
  const std::uint16_t wrapperPort =
      StartOnSomePort([&](std::uint16_t p) { return wrapper.StartServer(p); });
  ASSERT_NE(wrapperPort, 0);
  ASSERT_NE(StartOnSomePort([&](std::uint16_t p) {
              bare.ListenPort = p;
              return bare.Start();
            }),
            0);
  for (const std::uint16_t port : {wrapperPort, bare.ListenPort}) {
    SCOPED_TRACE(port);
    TMySocket client;
    client.Host = "127.0.0.1";
    client.Port = port;
    bool ended = false;
    client.OnDisconnect = [&](void*) { ended = true; };
    client.Connect();
    EXPECT_TRUE(WaitUntil([&] { return ended; }));
  }
}

TEST_F(Listener, BindFailureReportsTextTwentyTwoInTheSocketsLanguage) {
  TakenPort taken;
  ASSERT_NE(taken.port, 0);
  const struct {
    TICQLangType lang;
    std::string said;
  } langs[] = {{LANG_EN, "Could not bind server"},
               {LANG_RU, pelnor::testing::oscar::Utf8ToCp1251("Невозможно запустить сервер")}};
  for (const auto& [lang, said] : langs) {
    TSrvSocket server;
    server.ErrorLang = lang;
    server.OnError = Record(errors);
    errors = {};
    EXPECT_FALSE(server.StartServer(taken.port));
    EXPECT_FALSE(server.GetActive());
    EXPECT_EQ(errors.count, 1);
    EXPECT_EQ(errors.type, ERR_SOCKET);
    EXPECT_EQ(errors.text, said);
    EXPECT_NE(errors.sender, nullptr);
    EXPECT_NE(errors.sender, &server);  // the listener inside, as for every server error
  }

  // Port 0 is no port, rather than one of the system's choosing.
  TTCPServer bare;
  bare.OnError = Record(errors);
  errors = {};
  EXPECT_FALSE(bare.Start());
  EXPECT_EQ(errors.sender, &bare);
  EXPECT_EQ(errors.text, "Could not bind server");
  EXPECT_FALSE(bare.Running());
}

TEST_F(Listener, StoppingWithoutAPeerRaisesNothingAndFreesThePort) {
  auto server = std::make_unique<TSrvSocket>();
  const std::uint16_t port = StartCollecting(*server);
  server->StopServer();
  EXPECT_FALSE(server->GetActive());
  ProcessPendingEvents();
  // The same port can be listened on again at once, and a destroyed running
  // listener lets it go as well.
  EXPECT_TRUE(server->StartServer(port));
  server.reset();
  TSrvSocket again;
  again.OnError = Record(errors);
  EXPECT_TRUE(again.StartServer(port));
  again.StopServer();
  ProcessPendingEvents();
  EXPECT_EQ(errors.count, 0);
}

// A handler may stop or destroy the listener that raised it; the connection it
// was handed stays its own.
TEST_F(Listener, HandlerMayStopOrDestroyItsListener) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    auto server = std::make_unique<TSrvSocket>();
    server->OnClientConnected = [&](void*, std::unique_ptr<TMySocket> socket) {
      accepted.push_back(std::move(socket));
      if (destroy) {
        server.reset();
      } else {
        server->StopServer();
      }
    };
    const std::uint16_t port =
        StartOnSomePort([&](std::uint16_t p) { return server->StartServer(p); });
    ASSERT_NE(port, 0);
    TMySocket client;
    client.Host = "127.0.0.1";
    client.Port = port;
    bool connected = false;
    client.OnConnectProc = [&](void*) { connected = true; };
    client.Connect();
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 1 && connected; }));
    std::string got;
    accepted[0]->OnReceiveProc = [&](void*, int, const std::uint8_t* data, std::uint32_t n) {
      got.append(reinterpret_cast<const char*>(data), n);
    };
    client.SendData("still here", 10);
    EXPECT_TRUE(WaitUntil([&] { return got == "still here"; }));
    EXPECT_EQ(server == nullptr, destroy);
    // Nobody listens any more.
    TMySocket late;
    late.Host = "127.0.0.1";
    late.Port = port;
    bool refused = false;
    late.OnConnectError = [&](void*) { refused = true; };
    late.Connect();
    EXPECT_TRUE(WaitUntil([&] { return refused; }));
    accepted.clear();
  }
}

TEST(FindBindPort, SearchesTheProcessWideRange) {
  RangeGuard range;
  TakenPort taken;
  ASSERT_NE(taken.port, 0);
  range.Set(taken.port, taken.port);
  EXPECT_EQ(FindBindPort(), 0);
  range.Set(taken.port, static_cast<std::uint16_t>(taken.port - 1));
  EXPECT_EQ(FindBindPort(), 0);

  // A port that binds is given back, and the probe holds nothing afterwards.
  // The test keeps the port bound (with address reuse, not listening), so that
  // the search's own bind still succeeds while no other process is handed it.
  ReusablePort kept;
  ASSERT_NE(kept.port, 0);
  range.Set(kept.port, kept.port);
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(FindBindPort(), kept.port);
  EXPECT_EQ(FindBindPort(), kept.port);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  range.Set(0, 0);
  EXPECT_EQ(FindBindPort(), 0);
}

TEST(GetLocalIP, PrefersTheLastNonLoopbackAddressOfTheHostName) {
  using detail::PickPeerAddress;
  EXPECT_EQ(PickPeerAddress({Ip("127.0.1.1"), Ip("10.0.0.5"), Ip("127.0.0.1")}), Ip("10.0.0.5"));
  EXPECT_EQ(PickPeerAddress({Ip("10.0.0.5"), Ip("192.168.1.2")}), Ip("192.168.1.2"));
  EXPECT_EQ(PickPeerAddress({Ip("127.0.0.1"), Ip("127.0.1.1")}), Ip("127.0.1.1"));
  EXPECT_EQ(PickPeerAddress({}), 0xFFFFFFFFu);
}

// The server connection's local end is what a peer can reach.
TEST(GetLocalIP, IsTheLocalAddressOfTheServerConnection) {
  TcpServer server([&](Peer& peer) { peer.WaitClosed(); });
  // A connection that leaves from 127.0.0.3 is recorded as such...
  detail::UniqueFd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = Ip("127.0.0.3");
  ASSERT_EQ(::bind(other.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  addr.sin_addr.s_addr = Ip("127.0.0.1");
  addr.sin_port = htons(server.Port());
  ASSERT_EQ(::connect(other.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  NoteServerConnection(other.Get());
  EXPECT_EQ(GetLocalIP(), Ip("127.0.0.3"));

  // ...and the client's server connection records its own when it connects.
  {
    TICQNet net;
    net.ICQServer = "127.0.0.1";
    net.ICQPort = server.Port();
    net.ProxyType = P_NONE;
    net.Connect();
    EXPECT_TRUE(WaitUntil([&] { return GetLocalIP() == Ip("127.0.0.1"); }));
  }
  NoteServerConnection(-1);
  EXPECT_NE(GetLocalIP(), 0u);
  EXPECT_TRUE(AllSocketThreadsEnded());
}

}  // namespace
}  // namespace icq
