// Proxy handshakes against scripted fake proxies: the cases a real proxy cannot
// show on demand (split answers, refusal codes, garbage, oversized headers).

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "icq/net/http_sockets.h"
#include "icq/net/socks_sockets.h"
#include "socket_recorder.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::Peer;
using pelnor::testing::SocketRecorder;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;
using Strings = std::vector<std::string>;

const std::uint16_t kDestPort = 0x1F90;  // 8080
const std::string kPortBytes("\x1F\x90", 2);
const std::string kLoopback("\x7F\x00\x00\x01", 4);

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Counts the reads a socket gets, so that a fake proxy can split its answer
// across two reads without guessing at timing.
template <class Base>
class Observed : public Base {
 public:
  std::atomic<int> reads{0};

 protected:
  ~Observed() override = default;
  void OnReceive() override {
    ++reads;
    Base::OnReceive();
  }
};

bool WaitReads(const std::atomic<int>& reads, int n) {
  const auto deadline = std::chrono::steady_clock::now() + pelnor::testing::kGenerousTimeout;
  while (reads < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class FakeProxy : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }

  template <class T>
  void Aim(T& socket, std::uint16_t proxyPort) {
    recorder.Attach(socket);
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxyPort;
    socket.Host = "127.0.0.1";
    socket.Port = kDestPort;
  }

  SocketRecorder recorder;
  std::string seen;  // what the fake proxy read, for checks on the main thread
  std::mutex seenMutex;

  void Saw(const std::optional<std::string>& bytes) {
    std::lock_guard lock(seenMutex);
    seen += bytes.value_or("<closed>");
  }
  std::string Seen() {
    std::lock_guard lock(seenMutex);
    return seen;
  }
};

TEST_F(FakeProxy, Socks4ReplySplitThreePlusFiveThenServerData) {
  auto socket = MakeSocket<Observed<TSOCKS4Socket>>();
  std::atomic<int>& reads = socket->reads;
  TcpServer proxy([&](Peer& peer) {
    Saw(peer.Read(9));
    peer.Write(B({0x00, 0x5A, 0x00}));
    if (!WaitReads(reads, 1)) return;
    peer.Write(B({0x00, 0x00, 0x00, 0x00, 0x00}) + "DATA");
    peer.WaitClosed();
  });
  Aim(*socket, proxy.Port());
  socket->ProxyUser = "not sent";  // ProxyAuth is off
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "DATA"; }));
  EXPECT_EQ(recorder.Main(), (Strings{"connect", "receive 4"}));
  EXPECT_EQ(Seen(), B({4, 1}) + kPortBytes + kLoopback + B({0}));
  EXPECT_GE(reads, 2);
}

TEST_F(FakeProxy, Socks4aSendsUserIdThenTheName) {
  TcpServer proxy([&](Peer& peer) {
    Saw(peer.Read(12));
    Saw(peer.Read(13));
    peer.Write(B({0x00, 0x5A, 0, 0, 0, 0, 0, 0}));
    peer.WaitClosed();
  });
  auto socket = MakeSocket<TSOCKS4Socket>();
  Aim(*socket, proxy.Port());
  socket->Host = "host.example";  // never resolved here
  socket->ProxyRslv = true;
  socket->ProxyAuth = true;
  socket->ProxyUser = "bob";
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect"));
  EXPECT_EQ(Seen(),
            B({4, 1}) + kPortBytes + B({0, 0, 0, 1}) + "bob" + B({0}) + "host.example" + B({0}));
}

TEST_F(FakeProxy, Socks5MethodZeroSkipsAuthentication) {
  TcpServer proxy([&](Peer& peer) {
    Saw(peer.Read(3));
    peer.Write(B({5, 0}));
    Saw(peer.Read(10));
    // Answer and the server's first bytes in one write.
    peer.Write(B({5, 0, 0, 1}) + kLoopback + kPortBytes + "DATA");
    peer.WaitClosed();
  });
  auto socket = MakeSocket<TSOCKS5Socket>();
  Aim(*socket, proxy.Port());
  socket->ProxyAuth = true;
  socket->ProxyUser = "abc";
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "DATA"; }));
  EXPECT_EQ(recorder.Main(), (Strings{"connect", "receive 4"}));
  EXPECT_EQ(Seen(), B({5, 1, 2}) + B({5, 1, 0, 1}) + kLoopback + kPortBytes);
}

// The bound address of the answer is a name here: all of it belongs to the answer.
TEST_F(FakeProxy, Socks5LoginAndNamedBoundAddress) {
  TcpServer proxy([&](Peer& peer) {
    Saw(peer.Read(3));
    peer.Write(B({5, 2}));
    Saw(peer.Read(14));
    peer.Write(B({1, 0}));
    Saw(peer.Read(7 + 11));
    peer.Write(B({5, 0, 0, 3, 4}) + "host" + kPortBytes + "DATA");
    peer.WaitClosed();
  });
  auto socket = MakeSocket<TSOCKS5Socket>();
  Aim(*socket, proxy.Port());
  socket->ProxyAuth = true;
  socket->ProxyUser = "abc";
  socket->ProxyPass = "password";
  socket->ProxyRslv = true;
  socket->Host = "example.net";
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "DATA"; }));
  EXPECT_EQ(recorder.Main(), (Strings{"connect", "receive 4"}));
  EXPECT_EQ(Seen(), B({5, 1, 2}) + B({1, 3}) + "abc" + B({8}) + "password" + B({5, 1, 0, 3, 11}) +
                        "example.net" + kPortBytes);
}

TEST_F(FakeProxy, HostThatCannotBeResolvedIsNotSentAsAllOnes) {
  TcpServer proxy([](Peer& peer) { peer.WaitClosed(); });
  auto socket = MakeSocket<TSOCKS5Socket>();
  Aim(*socket, proxy.Port());
  socket->Host = "no-such-host.invalid";
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("error 0"));
  EXPECT_EQ(recorder.errorText, "Could not resolve host");
  EXPECT_EQ(proxy.Accepted(), 0);
}

TEST_F(FakeProxy, HttpsConnectRequestAndAnswerInAnyCase) {
  TcpServer proxy([&](Peer& peer) {
    Saw(peer.ReadUntil("\r\n\r\n"));
    peer.Write("HTTP/1.1 200 Connection ESTABLISHED\r\nProxy-agent: fake\r\n\r\nDATA");
    peer.WaitClosed();
  });
  auto socket = MakeSocket<THTTPSSocket>();
  Aim(*socket, proxy.Port());
  socket->ProxyAuth = true;
  socket->ProxyUser = "Aladdin";
  socket->ProxyPass = "open sesame";
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.received == "DATA"; }));
  EXPECT_EQ(recorder.Main(), Strings{"receive 4"});  // no connect event after CONNECT
  EXPECT_EQ(Seen(),
            "CONNECT 127.0.0.1:8080 HTTP/1.0\r\n"
            "User-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST_F(FakeProxy, HttpResponseReaderDeliversTheWholeBodyOnce) {
  TcpServer gateway([&](Peer& peer) {
    Saw(peer.ReadUntil("\r\n\r\n"));
    peer.Write("HTTP/1.0 200 OK\r\nContent-Length: 14\r\n\r\nhel");
    peer.Write("lo\r\n\r\nworld and more");
    peer.WaitClosed();
  });
  auto socket = MakeSocket<THTTPSocket>();
  Aim(*socket, gateway.Port());
  socket->_OnConnect = [&](void*) {
    recorder.events.push_back("connect");
    socket->SendStr("GET / HTTP/1.0\r\n\r\n");
  };
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("receive 14"));
  EXPECT_EQ(recorder.received, "hello\r\n\r\nworld");
  socket.reset();
  ASSERT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(recorder.Main(), (Strings{"connect", "receive 14"}));
}

struct FailureCase {
  const char* name;
  enum { Socks4, Socks5, Https, Http } via;
  std::function<void(Peer&)> proxy;
  std::string event;
  std::string text;  // LastErrMsg or the error event's text
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FakeProxyFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }
};

TEST_P(FakeProxyFailure, ReportsAndCloses) {
  const FailureCase& c = GetParam();
  SocketRecorder recorder;
  std::atomic<bool> proxySawClose{false};
  TcpServer proxy([&](Peer& peer) {
    c.proxy(peer);
    proxySawClose = peer.WaitClosed();
  });
  SocketPtr<TEventSocket> socket;
  switch (c.via) {
    case FailureCase::Socks4:
      socket = MakeSocket<TSOCKS4Socket>();
      break;
    case FailureCase::Socks5:
      socket = MakeSocket<TSOCKS5Socket>();
      break;
    case FailureCase::Https:
      socket = MakeSocket<THTTPSSocket>();
      break;
    case FailureCase::Http:
      socket = MakeSocket<THTTPSocket>();
      break;
  }
  recorder.Attach(*socket);
  if (c.via == FailureCase::Http) {
    socket->_OnConnect = [&](void*) { socket->SendStr("GET / HTTP/1.0\r\n\r\n"); };
  }
  socket->ProxyHost = "127.0.0.1";
  socket->ProxyPort = proxy.Port();
  socket->Host = "127.0.0.1";
  socket->Port = kDestPort;
  socket->ProxyAuth = true;
  socket->ProxyUser = "u";
  socket->ProxyPass = "p";
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor(c.event));
  EXPECT_EQ(recorder.Main(), Strings{c.event});
  if (c.event == "connect-error") {
    EXPECT_EQ(socket->LastErrMsg, c.text);
  } else if (c.event.rfind("error ", 0) == 0) {
    EXPECT_EQ(recorder.errorText, c.text);
  }
  // Every failure closes the connection.
  EXPECT_TRUE(WaitUntil([&] { return proxySawClose.load(); }));
}

void ReadHeader(Peer& peer) {
  peer.ReadUntil("\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeProxyFailure,
    ::testing::Values(FailureCase{"Socks4Refused", FailureCase::Socks4,
                                  [](Peer& p) {
                                    p.Read(10);
                                    p.Write(B({0, 91, 0, 0, 0, 0, 0, 0}));
                                  },
                                  "connect-error", "SOCKS4 server cannot connect to remote server"},
                      FailureCase{"Socks4ClosesMidReply", FailureCase::Socks4,
                                  [](Peer& p) {
                                    p.Read(10);
                                    p.Write(B({0, 90, 0}));
                                    p.Close();
                                  },
                                  "disconnect", ""},
                      FailureCase{"Socks5NoMethod", FailureCase::Socks5,
                                  [](Peer& p) {
                                    p.Read(3);
                                    p.Write(B({5, 0xFF}));
                                  },
                                  "connect-error",
                                  "Auth methods are not supported by SOCKS5 server"},
                      FailureCase{"Socks5LoginRefused", FailureCase::Socks5,
                                  [](Peer& p) {
                                    p.Read(3);
                                    p.Write(B({5, 2}));
                                    p.Read(5);
                                    p.Write(B({1, 1}));
                                  },
                                  "connect-error", "SOCKS5 server cannot authenticate"},
                      FailureCase{"Socks5ConnectRefused", FailureCase::Socks5,
                                  [](Peer& p) {
                                    p.Read(3);
                                    p.Write(B({5, 0}));
                                    p.Read(10);
                                    p.Write(B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}));
                                  },
                                  "connect-error", "SOCKS5 server cannot connect to remote server"},
                      FailureCase{"Socks5AnsweredWithGarbage", FailureCase::Socks5,
                                  [](Peer& p) {
                                    p.Read(3);
                                    p.Write("HTTP/1.0 400 Bad Request\r\n\r\n");
                                  },
                                  "connect-error", "SOCKS5 server cannot connect to remote server"},
                      FailureCase{"Socks5ClosesAfterGreeting", FailureCase::Socks5,
                                  [](Peer& p) {
                                    p.Read(3);
                                    p.Close();
                                  },
                                  "disconnect", ""},
                      FailureCase{"HttpsOkIsNotConnectionEstablished", FailureCase::Https,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 OK\r\n\r\n");
                                  },
                                  "error 3", "Http proxy returned invalid status: 200 ok"},
                      // Refusals of the proxy carry ERR_PROXY (3).
                      FailureCase{"HttpsWrongPassword", FailureCase::Https,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
                                  },
                                  "error 3",
                                  "Http proxy returned invalid status: 407 proxy authentication "
                                  "required"},
                      FailureCase{"HttpsTargetRefused", FailureCase::Https,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.1 502 Bad Gateway\r\n\r\n");
                                  },
                                  "error 3", "Http proxy returned invalid status: 502 bad gateway"},
                      FailureCase{"HttpWrongPassword", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write(
                                        "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
                                  },
                                  "error 3",
                                  "Http proxy returned invalid status: 401 Unauthorized"},
                      FailureCase{"HttpsHeaderLargerThanItsBuffer", FailureCase::Https,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 Connection established\r\nX: " +
                                            std::string(9000, 'a'));
                                  },
                                  "error 0", "Http proxy buffer overflow"},
                      FailureCase{"HttpsGarbageThenClose", FailureCase::Https,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write(B({0, 1, 2, 0xFF, '\r', '\n'}));
                                    p.Close();
                                  },
                                  "disconnect", ""},
                      FailureCase{"HttpLowerCaseOkRefused", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 ok\r\nContent-Length: 0\r\n\r\n");
                                  },
                                  "error 3", "Http proxy returned invalid status: 200 ok"},
                      FailureCase{"HttpBodyTooLong", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 OK\r\nContent-Length: 65500\r\n\r\n");
                                  },
                                  "error 0", "Http proxy buffer overflow"},
                      FailureCase{"HttpHeaderNeverEnds", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 OK\r\n" + std::string(70000, 'h'));
                                  },
                                  "error 0", "Http proxy buffer overflow"},
                      FailureCase{"HttpLengthIsNoNumber", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n");
                                  },
                                  "error 0", "Http proxy buffer overflow"},
                      FailureCase{"HttpClosedBeforeTheBody", FailureCase::Http,
                                  [](Peer& p) {
                                    ReadHeader(p);
                                    p.Write("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc");
                                    p.Close();
                                  },
                                  "disconnect", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(FakeProxy, HttpResponseWithoutLengthHasAnEmptyBody) {
  TcpServer gateway([&](Peer& peer) {
    peer.ReadUntil("\r\n\r\n");
    peer.Write("HTTP/1.0 200 OK\r\nServer: fake\r\n\r\nignored");
    peer.WaitClosed();
  });
  auto socket = MakeSocket<THTTPSocket>();
  Aim(*socket, gateway.Port());
  socket->_OnConnect = [&](void*) { socket->SendStr("GET / HTTP/1.0\r\n\r\n"); };
  socket->Connect();
  ASSERT_TRUE(recorder.WaitFor("receive 0"));
}

TEST(HttpStatus, TakesEverythingAfterTheFirstSpace) {
  EXPECT_EQ(GetHTTPStatus({"HTTP/1.0 200 Connection established", "X: y"}),
            "200 Connection established");
  EXPECT_EQ(GetHTTPStatus({"HTTP/1.0  200 OK "}), " 200 OK ");
  EXPECT_EQ(GetHTTPStatus({"nospace"}), "");
  EXPECT_EQ(GetHTTPStatus({}), "");
}

}  // namespace
}  // namespace icq
