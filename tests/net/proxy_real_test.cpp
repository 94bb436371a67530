// Proxy handshakes through real proxy servers started by the tests.

#include <gtest/gtest.h>

#include <memory>

#include "icq/net/http_sockets.h"
#include "icq/net/socks_sockets.h"
#include "socket_recorder.h"
#include "support/proxy_process.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::Peer;
using pelnor::testing::ProxyProcess;
using pelnor::testing::SocketRecorder;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;
using Kind = ProxyProcess::Kind;

// Picks which proxy socket class NewProxySocket builds for a case, and so which handshake protocol
// the client speaks.
enum class Via { Socks4, Socks5, Https };

// One handshake case: kind and proxy start the proxy process, the client-side fields configure the
// socket, and blockedDestination makes the proxy refuse the echo server's port.
struct RealCase {
  const char* name;
  Kind kind;
  ProxyProcess::Options proxy;
  Via via;
  bool auth;
  std::string user, password;
  // With this set the client asks for "localhost" and sets ProxyRslv, so the proxy is asked to
  // resolve the name instead of the client sending a literal address.
  bool resolveByProxy;
  bool blockedDestination;
  // Empty: the connection reaches the server. Otherwise the event and its text.
  std::string event, text;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes in failure messages.
void PrintTo(const RealCase& c, std::ostream* os) {
  *os << c.name;
}

SocketPtr<TEventSocket> NewProxySocket(Via via) {
  switch (via) {
    case Via::Socks4:
      return MakeSocket<TSOCKS4Socket>();
    case Via::Socks5:
      return MakeSocket<TSOCKS5Socket>();
    case Via::Https:
      return MakeSocket<THTTPSSocket>();
  }
  // Unreachable for valid values, since the switch covers every enumerator; it keeps the function
  // returning on all paths.
  return nullptr;
}

// A server that greets, then echoes: the owner learns the tunnel stands when the
// greeting arrives (an HTTPS handshake raises no connect event).
std::unique_ptr<TcpServer> GreetingEcho() {
  return std::make_unique<TcpServer>([](Peer& peer) {
    // A failed greeting ends the handler; otherwise bytes are echoed one at a time until Read
    // yields nothing, so "ping" comes back as "ping".
    if (!peer.Write("HELLO")) return;
    while (auto bytes = peer.Read(1)) peer.Write(*bytes);
  });
}

class RealProxy : public ::testing::TestWithParam<RealCase> {
 protected:
  // Runs after each case, once the socket has gone out of scope, and requires every socket thread
  // to have ended.
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }
};

TEST_P(RealProxy, Handshake) {
  const RealCase& c = GetParam();
  auto server = GreetingEcho();
  ProxyProcess::Options options = c.proxy;
  // The server's port is only known once it exists, so the blocked port is filled in here; the
  // proxy then accepts the handshake but fails the onward connection.
  if (c.blockedDestination) options.blockedPort = server->Port();
  ProxyProcess proxy(c.kind, options);
  ASSERT_TRUE(proxy.Start()) << proxy.Error();

  // The recorder is attached before Connect so that no event of the handshake is missed.
  SocketRecorder recorder;
  auto socket = NewProxySocket(c.via);
  recorder.Attach(*socket);
  socket->ProxyHost = "127.0.0.1";
  socket->ProxyPort = proxy.Port();
  socket->Host = c.resolveByProxy ? "localhost" : "127.0.0.1";
  socket->Port = server->Port();
  socket->ProxyAuth = c.auth;
  socket->ProxyUser = c.user;
  socket->ProxyPass = c.password;
  socket->ProxyRslv = c.resolveByProxy;
  socket->Connect();

  // Success path: "HELLO" proves the tunnel reaches the server, and "HELLOping" proves data also
  // flows back through it, since received accumulates in order.
  if (c.event.empty()) {
    ASSERT_TRUE(WaitUntil([&] { return recorder.received == "HELLO"; })) << recorder.errorText;
    socket->SendStr("ping");
    ASSERT_TRUE(WaitUntil([&] { return recorder.received == "HELLOping"; }));
    // SOCKS sockets must report connect as their first main event.
    if (c.via != Via::Https) {
      EXPECT_EQ(recorder.Main().front(), "connect");
    }
  } else {
    ASSERT_TRUE(recorder.WaitFor(c.event));
    EXPECT_EQ(recorder.Main(), std::vector<std::string>{c.event});
    // A connect-error keeps its message in the socket's LastErrMsg, while other events such as
    // "error 3" carry it in the recorder's errorText; in every failure case LastErrCode must stay
    // 0.
    EXPECT_EQ(c.event == "connect-error" ? socket->LastErrMsg : recorder.errorText, c.text);
    EXPECT_EQ(socket->LastErrCode, 0);
  }
}

// kNoAuth starts a proxy that asks for no credentials; kAuth requires user "alice" with password
// "s3cret", which the cases below send either correctly, wrongly or not at all.
const ProxyProcess::Options kNoAuth{};
const ProxyProcess::Options kAuth{"alice", "s3cret"};
// Expected when Tinyproxy requires credentials and the client offers none.
const std::string kStatus407 =
    "Http proxy returned invalid status: 407 proxy authentication required";

// Test names come from each case's name field, for example Cases/RealProxy.Handshake/DanteSocks4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealProxy,
    ::testing::Values(
        RealCase{"DanteSocks4", Kind::Dante, kNoAuth, Via::Socks4, false, "", "", false, false, "",
                 ""},
        RealCase{"DanteSocks4UserId", Kind::Dante, kNoAuth, Via::Socks4, true, "bob", "", false,
                 false, "", ""},
        RealCase{"DanteSocks4Refused", Kind::Dante, kNoAuth, Via::Socks4, false, "", "", false,
                 true, "connect-error", "SOCKS4 server cannot connect to remote server"},
        RealCase{"DanteSocks5", Kind::Dante, kNoAuth, Via::Socks5, false, "", "", false, false, "",
                 ""},
        RealCase{"DanteSocks5ProxyResolves", Kind::Dante, kNoAuth, Via::Socks5, false, "", "", true,
                 false, "", ""},
        RealCase{"DanteSocks5Refused", Kind::Dante, kNoAuth, Via::Socks5, false, "", "", false,
                 true, "connect-error", "SOCKS5 server cannot connect to remote server"},
        RealCase{"MicrosocksOpen", Kind::Microsocks, kNoAuth, Via::Socks5, false, "", "", false,
                 false, "", ""},
        RealCase{"MicrosocksLogin", Kind::Microsocks, kAuth, Via::Socks5, true, "alice", "s3cret",
                 true, false, "", ""},
        RealCase{"MicrosocksWrongPassword", Kind::Microsocks, kAuth, Via::Socks5, true, "alice",
                 "wrong", false, false, "connect-error", "SOCKS5 server cannot authenticate"},
        RealCase{"MicrosocksNoCredentialsOffered", Kind::Microsocks, kAuth, Via::Socks5, false, "",
                 "", false, false, "connect-error",
                 "Auth methods are not supported by SOCKS5 server"},
        RealCase{"TinyproxyConnect", Kind::Tinyproxy, kNoAuth, Via::Https, false, "", "", false,
                 false, "", ""},
        RealCase{"TinyproxyConnectByName", Kind::Tinyproxy, kNoAuth, Via::Https, false, "", "",
                 true, false, "", ""},
        RealCase{"TinyproxyBasicAuth", Kind::Tinyproxy, kAuth, Via::Https, true, "alice", "s3cret",
                 false, false, "", ""},
        RealCase{"TinyproxyWrongPassword", Kind::Tinyproxy, kAuth, Via::Https, true, "alice",
                 "wrong", false, false, "error 3",
                 "Http proxy returned invalid status: 401 unauthorized"},
        RealCase{"TinyproxyNoCredentials", Kind::Tinyproxy, kAuth, Via::Https, false, "", "", false,
                 false, "error 3", kStatus407}),
    [](const auto& param) { return std::string(param.param.name); });

struct ClosingCase {
  const char* name;
  Kind kind;
  ProxyProcess::Options proxy;
  Via via;
};

void PrintTo(const ClosingCase& c, std::ostream* os) {
  *os << c.name;
}

class RealProxyClosing : public ::testing::TestWithParam<ClosingCase> {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }
};

// The proxy is stopped before it answers anything, then killed: the connection
// the kernel had accepted for it is reset mid-handshake.
TEST_P(RealProxyClosing, MidHandshakeIsADisconnect) {
  const ClosingCase& c = GetParam();
  auto server = GreetingEcho();
  ProxyProcess proxy(c.kind, c.proxy);
  ASSERT_TRUE(proxy.Start()) << proxy.Error();
  // Freezing after Start keeps the listening port open, so the TCP connect still succeeds but the
  // proxy sends no reply.
  proxy.Freeze();

  SocketRecorder recorder;
  auto socket = NewProxySocket(c.via);
  recorder.Attach(*socket);
  socket->ProxyHost = "127.0.0.1";
  socket->ProxyPort = proxy.Port();
  socket->Host = "127.0.0.1";
  socket->Port = server->Port();
  // Credentials are offered exactly when the proxy options name a user, so the Microsocks and
  // Tinyproxy cases log in and the Dante cases do not.
  socket->ProxyAuth = !c.proxy.user.empty();
  socket->ProxyUser = c.proxy.user;
  socket->ProxyPass = c.proxy.password;
  socket->Connect();
  // The opening request has gone out (the queue drained) when the proxy dies.
  ASSERT_TRUE(recorder.WaitFor("sent"));
  // Killing the frozen process resets the accepted connection while the client still awaits the
  // first reply.
  proxy.Kill();
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  // The disconnect must be the only main event, with no connect or connect-error before it.
  EXPECT_EQ(recorder.Main(), std::vector<std::string>{"disconnect"});
}

// Dante is exercised with both SOCKS versions; Microsocks and Tinyproxy run with authentication
// on.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealProxyClosing,
    ::testing::Values(ClosingCase{"Dante4", Kind::Dante, kNoAuth, Via::Socks4},
                      ClosingCase{"Dante5", Kind::Dante, kNoAuth, Via::Socks5},
                      ClosingCase{"Microsocks", Kind::Microsocks, kAuth, Via::Socks5},
                      ClosingCase{"Tinyproxy", Kind::Tinyproxy, kAuth, Via::Https}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace icq
