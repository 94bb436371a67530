// TICQNet over loopback OSCAR servers of the tests' own, directly and through
// real proxies.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "flap_util.h"
#include "icq/net/host_lookup.h"
#include "icq/net/icq_net.h"
#include "net_recorder.h"
#include "socket_recorder.h"
#include "support/oscar_text.h"
#include "support/proxy_process.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::Flap;
using pelnor::testing::FlapHeader;
using pelnor::testing::NetRecorder;
using pelnor::testing::Peer;
using pelnor::testing::ProxyProcess;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;
using Strings = std::vector<std::string>;

class ServerConnection : public ::testing::Test {
 protected:
  void TearDown() override {
    net.reset();
    EXPECT_TRUE(AllSocketThreadsEnded());
  }

  void Direct(std::uint16_t port) {
    net->ICQServer = "127.0.0.1";
    net->ICQPort = port;
    net->ProxyType = P_NONE;
  }

  std::unique_ptr<TICQNet> net = std::make_unique<TICQNet>();
  NetRecorder recorder;
  std::mutex mutex;
  std::string serverGot;  // guarded by mutex
};

TEST_F(ServerConnection, CutsTheStreamIntoFlapsAndSendsTheOwnersPackets) {
  const std::string third = Flap(2, 3, "three");
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(1, 1, "one") + Flap(2, 2, "") + third.substr(0, 4));
    auto got = peer.Read(9);
    {
      std::lock_guard lock(mutex);
      serverGot = got.value_or("");
    }
    peer.Write(third.substr(4));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(2));
  EXPECT_EQ(recorder.packets, (Strings{"1/1/one", "2/2/"}));
  const std::string hello = Flap(1, 7, "abc");
  net->SendData(hello.data(), hello.size());
  ASSERT_TRUE(recorder.WaitPackets(3));
  EXPECT_EQ(recorder.packets.back(), "2/3/three");
  EXPECT_EQ(recorder.dumpIn, Flap(1, 1, "one") + Flap(2, 2, "") + third);
  EXPECT_EQ(recorder.dumpOut, hello);
  std::lock_guard lock(mutex);
  EXPECT_EQ(serverGot, hello);
}

TEST_F(ServerConnection, SendWithoutSocketAndUnknownProxyTypeDoNothing) {
  bool parsed = false;
  net->OnPktParse = [&](void*, const std::string&, std::uint16_t, const std::uint8_t*,
                        std::uint32_t, bool) { parsed = true; };
  net->SendData("*\x02\x00\x01\x00\x00", 6);
  EXPECT_FALSE(parsed);
  net->ProxyType = static_cast<TProxyType>(7);
  recorder.Attach(*net);
  net->Connect();
  EXPECT_FALSE(net->HasSocket());
  pelnor::testing::ProcessPendingEvents();
  EXPECT_TRUE(recorder.events.empty());
}

struct ProtocolCase {
  const char* name;
  std::string bytes;
  TICQLangType language;
  std::string text;
};

class ServerProtocolError : public ServerConnection,
                            public ::testing::WithParamInterface<ProtocolCase> {};

// Both errors end the connection: OnError says why, then the disconnect follows,
// so that an owner that logs in again after a lost connection does so.
TEST_P(ServerProtocolError, EndsTheConnection) {
  const ProtocolCase& c = GetParam();
  std::atomic<bool> closed{false};
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(2, 1, "ok") + c.bytes);
    closed = peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->ErrorLanguage = c.language;
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("error 4"));
  EXPECT_EQ(recorder.errorText, c.text);
  EXPECT_TRUE(WaitUntil([&] { return closed.load(); }));
  EXPECT_EQ(recorder.events, (Strings{"packet", "error 4", "disconnect"}));
  EXPECT_EQ(recorder.causes, std::vector{TDisconnectCause::Failure});
  EXPECT_FALSE(net->HasSocket());
  EXPECT_FALSE(net->IsAlive());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerProtocolError,
    ::testing::Values(
        ProtocolCase{"TooLong", FlapHeader(8193), LANG_EN,
                     "Length of incoming packet exceeds maximum supported by protocol"},
        ProtocolCase{"BadMarker", Flap(2, 2, "data", 0x00), LANG_RU,
                     pelnor::testing::oscar::Utf8ToCp1251(
                         "Получен неверно сформированный сетевой пакет")},
        ProtocolCase{"BadMarkerInTheMiddle", Flap(2, 2, "x", 0x2B) + Flap(2, 3, "never"), LANG_EN,
                     "Received malformed packet"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServerConnection, SocketFailuresBecomeTheOwnersEvents) {
  recorder.Attach(*net);
  Direct(pelnor::testing::FreeLoopbackPort());
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, Strings{"connect-error"});
  EXPECT_EQ(recorder.connectErrorKind, ERR_SOCKET);
  EXPECT_EQ(recorder.connectErrorReason, "Could not connect");
  EXPECT_FALSE(net->IsAlive());

  recorder.events.clear();
  {
    // The test's resolver: no query leaves the machine.
    const ScopedHostLookup noSuchHost(
        [](const std::string&, std::uint16_t* error) -> std::uint32_t {
          *error = 11001;
          return 0xFFFFFFFFu;
        });
    net->ICQServer = "no-such-host.invalid";
    net->Connect();
    ASSERT_TRUE(recorder.WaitFor("connect-error"));
  }
  EXPECT_EQ(recorder.events, (Strings{"error 0", "connect-error"}));
  EXPECT_EQ(recorder.errorText, "Could not resolve host");
  EXPECT_EQ(recorder.connectErrorReason, "Could not resolve host");

  // The socket's own failures come in the connection's language.
  recorder.events.clear();
  net->ErrorLanguage = LANG_RU;
  Direct(pelnor::testing::FreeLoopbackPort());
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.connectErrorReason,
            pelnor::testing::oscar::Utf8ToCp1251("Невозможно подключиться"));
  net->ErrorLanguage = LANG_EN;

  recorder.events.clear();
  TcpServer server([](Peer& peer) { peer.Write(Flap(1, 1, "")); });  // then closes
  Direct(server.Port());
  net->Connect();
  EXPECT_TRUE(net->IsAlive());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_EQ(recorder.events, (Strings{"packet", "disconnect"}));
  EXPECT_EQ(recorder.causes, std::vector{TDisconnectCause::Peer});
  EXPECT_FALSE(net->IsAlive());
}

// A refusing proxy is told apart from a dead server.
TEST_F(ServerConnection, ProxyRefusalCarriesItsReason) {
  TcpServer proxy([](Peer& peer) {
    peer.Read(3);
    peer.Write(std::string("\x05\x02", 2));
    peer.Read(3 + 5 + 5);
    peer.Write(std::string("\x01\x01", 2));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  net->ProxyType = P_SOCKS5;
  net->ProxyHost = "127.0.0.1";
  net->ProxyPort = proxy.Port();
  net->ProxyAuth = true;
  net->ProxyUserID = "carol";
  net->ProxyPass = "wrong";
  net->ICQServer = "127.0.0.1";
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, Strings{"connect-error"});
  EXPECT_EQ(recorder.connectErrorKind, ERR_PROXY);
  EXPECT_EQ(recorder.connectErrorReason, "SOCKS5 server cannot authenticate");
}

// The owner's own disconnect is told apart from the peer's.
TEST_F(ServerConnection, OwnersDisconnectSaysSo) {
  TcpServer server([](Peer& peer) {
    peer.Write(Flap(1, 1, ""));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  EXPECT_TRUE(net->IsAlive());
  net->Disconnect();
  EXPECT_FALSE(net->IsAlive());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_EQ(recorder.events, (Strings{"packet", "disconnect"}));
  EXPECT_EQ(recorder.causes, std::vector{TDisconnectCause::Owner});
  // Once it is closed, or before anything, there is nothing to disconnect.
  net->Disconnect();
  auto fresh = std::make_unique<TICQNet>();
  NetRecorder freshRecorder;
  freshRecorder.Attach(*fresh);
  fresh->Disconnect();
  pelnor::testing::ProcessPendingEvents();
  EXPECT_EQ(recorder.events, (Strings{"packet", "disconnect"}));
  EXPECT_TRUE(freshRecorder.events.empty());
}

// An HTTPS proxy's refusal is a proxy error too, with the proxy's status.
TEST_F(ServerConnection, HttpsProxyRefusalIsAProxyError) {
  TcpServer proxy([](Peer& peer) {
    peer.ReadUntil("\r\n\r\n");
    peer.Write("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  net->ProxyType = P_HTTPS;
  net->ProxyHost = "127.0.0.1";
  net->ProxyPort = proxy.Port();
  net->ICQServer = "127.0.0.1";
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, (Strings{"error 3", "connect-error"}));
  EXPECT_EQ(recorder.connectErrorKind, ERR_PROXY);
  EXPECT_EQ(recorder.connectErrorReason,
            "Http proxy returned invalid status: 407 proxy authentication required");
}

// A handler that reconnects must not get the old connection's leftover bytes.
TEST_F(ServerConnection, ReconnectInsideAPacketHandlerDropsTheRestOfTheChunk) {
  TcpServer login([](Peer& peer) {
    peer.Write(Flap(4, 1, "go to bos") + Flap(2, 2, "stale"));
    peer.WaitClosed();
  });
  TcpServer bos([](Peer& peer) {
    peer.Write(Flap(1, 1, "welcome"));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  auto record = net->OnHandlePkt;
  net->OnHandlePkt = [&](const TFlapHdr& h, const std::uint8_t* data) {
    record(h, data);
    if (h.Channel == 4) {
      Direct(bos.Port());
      net->Connect();
    }
  };
  Direct(login.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(2));
  EXPECT_EQ(recorder.packets, (Strings{"4/1/go to bos", "1/1/welcome"}));
}

// Closing the program mid-transfer: the owner goes away while data flows both
// ways, once from outside any handler and once from inside one.
TEST_F(ServerConnection, OwnerDestroyedMidTransfer) {
  for (bool insideHandler : {false, true}) {
    TcpServer server([](Peer& peer) {
      const std::string burst = Flap(2, 1, std::string(4000, 'b'));
      while (peer.Write(burst)) {
      }
    });
    net = std::make_unique<TICQNet>();
    recorder = NetRecorder();
    recorder.Attach(*net);
    if (insideHandler) {
      net->OnHandlePkt = [&](const TFlapHdr&, const std::uint8_t*) {
        recorder.packets.push_back("p");
        if (recorder.packets.size() == 10) net.reset();
      };
    }
    Direct(server.Port());
    net->Connect();
    const std::string out = Flap(2, 1, std::string(8000, 'o'));
    for (int i = 0; i < 50; ++i) net->SendData(out.data(), out.size());
    ASSERT_TRUE(WaitUntil([&] { return recorder.packets.size() >= 10; }));
    net.reset();
    EXPECT_TRUE(AllSocketThreadsEnded());
  }
}

enum class Via { Socks4, Socks5, Https };

struct ProxiedCase {
  const char* name;
  ProxyProcess::Kind kind;
  TProxyType type;
  bool auth;
  bool resolveByProxy;
};

void PrintTo(const ProxiedCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const ProtocolCase& c, std::ostream* os) {
  *os << c.name;
}

class ProxiedServerConnection : public ServerConnection,
                                public ::testing::WithParamInterface<ProxiedCase> {};

TEST_P(ProxiedServerConnection, ExchangesFlaps) {
  const ProxiedCase& c = GetParam();
  ProxyProcess::Options options;
  if (c.auth) options = {"carol", "pw123"};
  ProxyProcess proxy(c.kind, options);
  ASSERT_TRUE(proxy.Start()) << proxy.Error();
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(1, 1, std::string("\0\0\0\1", 4)));
    auto got = peer.Read(6 + 4);
    std::lock_guard lock(mutex);
    serverGot = got.value_or("");
  });
  recorder.Attach(*net);
  net->ICQServer = c.resolveByProxy ? "localhost" : "127.0.0.1";
  net->ICQPort = server.Port();
  net->ProxyType = c.type;
  net->ProxyHost = "127.0.0.1";
  net->ProxyPort = proxy.Port();
  net->ProxyAuth = c.auth;
  net->ProxyUserID = "carol";
  net->ProxyPass = "pw123";
  net->ProxyResolve = c.resolveByProxy;
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  EXPECT_EQ(recorder.packets[0], std::string("1/1/\x00\x00\x00\x01", 8));
  const std::string reply = Flap(1, 9, "ack!");
  net->SendData(reply.data(), reply.size());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(serverGot, reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxiedServerConnection,
    ::testing::Values(ProxiedCase{"Socks4", ProxyProcess::Kind::Dante, P_SOCKS4, false, false},
                      ProxiedCase{"Socks5", ProxyProcess::Kind::Dante, P_SOCKS5, false, true},
                      ProxiedCase{"Socks5Login", ProxyProcess::Kind::Microsocks, P_SOCKS5, true,
                                  false},
                      ProxiedCase{"Https", ProxyProcess::Kind::Tinyproxy, P_HTTPS, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace icq
