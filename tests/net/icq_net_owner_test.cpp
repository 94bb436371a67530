// TICQNet as a long-running owner lives with it: handlers that reconnect,
// disconnect, destroy the connection or throw; peers that stall; a process out
// of descriptors or threads.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "descriptor_squeeze.h"
#include "flap_util.h"
#include "fresh_process.h"
#include "icq/net/icq_net.h"
#include "icq/platform/posix.h"
#include "net_recorder.h"
#include "socket_recorder.h"
#include "support/tcp_server.h"

namespace icq {
namespace {

using namespace std::chrono_literals;
using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::DescriptorSqueeze;
using pelnor::testing::Flap;
using pelnor::testing::NetRecorder;
using pelnor::testing::Peer;
using pelnor::testing::TcpServer;
using pelnor::testing::WaitUntil;
using Strings = std::vector<std::string>;

// Makes the next `count` socket threads fail to start, and disarms what is left
// when it goes: a test that stops at a failed assertion must not leave failures
// armed for the tests after it.
class FailingThreadStarts {
 public:
  explicit FailingThreadStarts(int count) { detail::FailThreadStarts(count); }
  ~FailingThreadStarts() { detail::FailThreadStarts(0); }
  FailingThreadStarts(const FailingThreadStarts&) = delete;
  FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;
};

class OwnerCase : public ::testing::Test {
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
};

// Bytes a fake server read, for checks on the main thread.
struct Heard {
  std::mutex mutex;
  std::string bytes;
  void Add(const std::optional<std::string>& got) {
    std::lock_guard lock(mutex);
    bytes += got.value_or("");
  }
  std::string Get() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

// The login's redirect: a goodbye, a disconnect and a new connect in one packet
// handler. The goodbye reaches the old server every time.
TEST_F(OwnerCase, GoodbyeQueuedBeforeDisconnectReachesTheServer) {
  const std::string goodbye = Flap(4, 9, "bye");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Heard heard;
    TcpServer login([&](Peer& peer) {
      peer.Write(Flap(4, 1, "go to bos"));
      heard.Add(peer.Read(goodbye.size()));
      peer.WaitClosed();
    });
    TcpServer bos([](Peer& peer) {
      peer.Write(Flap(1, 1, "welcome"));
      peer.WaitClosed();
    });
    net = std::make_unique<TICQNet>();
    recorder = NetRecorder();
    recorder.Attach(*net);
    auto record = net->OnHandlePkt;
    net->OnHandlePkt = [&](const TFlapHdr& h, const std::uint8_t* data) {
      record(h, data);
      if (h.Channel != 4) return;
      net->SendData(goodbye.data(), goodbye.size());
      net->Disconnect();
      Direct(bos.Port());
      net->Connect();
    };
    Direct(login.Port());
    net->Connect();
    ASSERT_TRUE(recorder.WaitPackets(2));
    EXPECT_EQ(recorder.packets, (Strings{"4/1/go to bos", "1/1/welcome"}));
    EXPECT_EQ(recorder.events, (Strings{"packet", "disconnect", "packet"}));
    EXPECT_EQ(recorder.causes, std::vector{TDisconnectCause::Owner});
    ASSERT_TRUE(WaitUntil([&] { return heard.Get() == goodbye; })) << heard.Get();
    net.reset();
  }
}

TEST_F(OwnerCase, PacketDumpHandlerThatDestroysTheConnection) {
  TcpServer server([](Peer& peer) {
    peer.Write(Flap(1, 1, ""));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  net->OnPktParse = [&](void*, const std::string&, std::uint16_t, const std::uint8_t*,
                        std::uint32_t, bool) { net.reset(); };
  const std::string packet = Flap(2, 2, "last words");
  net->SendData(packet.data(), packet.size());
  EXPECT_EQ(net, nullptr);
}

// A packet of the session that a dump handler ended is not the new session's.
TEST_F(OwnerCase, PacketDumpHandlerThatReconnects) {
  Heard heardOld, heardNew;
  TcpServer second([&](Peer& peer) {
    peer.Write(Flap(1, 1, "second"));
    heardNew.Add(peer.ReadToEnd());
  });
  TcpServer first([&](Peer& peer) {
    peer.Write(Flap(1, 1, "first"));
    heardOld.Add(peer.ReadToEnd());
  });
  recorder.Attach(*net);
  Direct(first.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  net->OnPktParse = [&](void*, const std::string&, std::uint16_t, const std::uint8_t*,
                        std::uint32_t, bool incoming) {
    if (incoming) return;
    Direct(second.Port());
    net->Connect();
  };
  const std::string packet = Flap(2, 2, "for the first");
  net->SendData(packet.data(), packet.size());
  ASSERT_TRUE(recorder.WaitPackets(2));
  net.reset();
  EXPECT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(heardNew.Get(), "");
  EXPECT_EQ(heardOld.Get(), "");
}

// An owner that reconnects from its error handler hears nothing more of the
// connection it left: the new one is not taken for failed.
struct ReplacedCase {
  const char* name;
  std::string host;  // empty: the bad server below
  std::function<void(Peer&)> badServer;
  std::string error;
  std::chrono::milliseconds replyTimeout;  // short only where the server never speaks
};

void PrintTo(const ReplacedCase& c, std::ostream* os) {
  *os << c.name;
}

class ReconnectInsideOnError : public OwnerCase,
                               public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReconnectInsideOnError, GetsNoEventOfTheOldConnection) {
  const ReplacedCase& c = GetParam();
  TcpServer bad(c.badServer);
  TcpServer good([](Peer& peer) {
    peer.Write(Flap(1, 1, "fine"));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  auto record = net->OnError;
  net->OnError = [&](void* sender, TErrorType type, const std::string& text) {
    record(sender, type, text);
    if (recorder.events.size() > 1) return;
    Direct(good.Port());
    net->ReplyTimeout = 60s;
    net->Connect();
  };
  Direct(bad.Port());
  if (!c.host.empty()) net->ICQServer = c.host;
  net->ReplyTimeout = c.replyTimeout;
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  EXPECT_EQ(recorder.events, (Strings{c.error, "packet"}));
  EXPECT_TRUE(net->IsAlive());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectInsideOnError,
    ::testing::Values(
        ReplacedCase{"SocketError", "no-such-host.invalid", [](Peer&) {}, "error 0", 60s},
        ReplacedCase{"ProtocolError", "",
                     [](Peer& peer) {
                       peer.Write(pelnor::testing::FlapHeader(9000));
                       peer.WaitClosed();
                     },
                     "error 4", 60s},
        ReplacedCase{"SilentServer", "", [](Peer& peer) { peer.WaitClosed(); }, "error 5", 50ms}),
    [](const auto& param) { return std::string(param.param.name); });

// A failed connect is told from the event loop, after Connect has returned, so
// an owner that retries at once does not recurse.
TEST_F(OwnerCase, RetryingAtOnceAfterAFailedStartDoesNotRecurse) {
  recorder.Attach(*net);
  bool inConnect = false, nested = false;
  int failures = 0;
  net->OnConnectError = [&](void*, TErrorType kind, const std::string& reason) {
    nested = nested || inConnect;
    EXPECT_EQ(kind, ERR_SOCKET);
    EXPECT_EQ(reason, "Could not create stream socket");
    if (++failures == 20) return;
    inConnect = true;
    net->Connect();
    inConnect = false;
  };
  Direct(1);
  const FailingThreadStarts failing(20);
  inConnect = true;
  net->Connect();
  inConnect = false;
  EXPECT_TRUE(recorder.events.empty());
  ASSERT_TRUE(WaitUntil([&] { return failures == 20; }));
  EXPECT_FALSE(nested);
}

// Out of threads, out of descriptors, or one descriptor short of a socket: each
// is error 14 through the normal path, from the event loop.
TEST_F(OwnerCase, ResourceExhaustionAtConnectIsErrorFourteen) {
  enum Kind { NoThread, NoDescriptor, OneDescriptor };
  for (Kind kind : {NoThread, NoDescriptor, OneDescriptor}) {
    SCOPED_TRACE(kind);
    net = std::make_unique<TICQNet>();
    recorder = NetRecorder();
    recorder.Attach(*net);
    Direct(1);
    {
      std::unique_ptr<DescriptorSqueeze> squeeze;
      std::unique_ptr<FailingThreadStarts> failing;
      if (kind == NoThread) {
        failing = std::make_unique<FailingThreadStarts>(1);
      } else {
        squeeze = std::make_unique<DescriptorSqueeze>(kind == OneDescriptor ? 1 : 0);
        ASSERT_TRUE(squeeze->Squeezed());
      }
      net->Connect();
      EXPECT_TRUE(recorder.events.empty());
      ASSERT_TRUE(recorder.WaitFor("connect-error"));
    }
    EXPECT_EQ(recorder.events, (Strings{"error 0", "connect-error"}));
    EXPECT_EQ(recorder.errorText, "Could not create stream socket");
    EXPECT_EQ(recorder.connectErrorReason, "Could not create stream socket");
    EXPECT_FALSE(net->IsAlive());
  }
}

// The same when the process's very first socket meets the shortage: a process of
// its own, since this one has long set its sockets' machinery up.
TEST(FreshProcess, FirstConnectWithoutDescriptorsIsErrorFourteen) {
#ifdef __SANITIZE_ADDRESS__
  // The first time the undefined-behaviour checker meets a type it reads the type
  // through a pipe of its own, which a process without descriptors cannot open.
  GTEST_SKIP() << "needs descriptors for the sanitizer's own checks";
#endif
  EXPECT_EQ(pelnor::testing::RunSelfWith(pelnor::testing::kStartWithoutDescriptorsFlag), 0);
}

// The error's text stays readable through the whole handler, even one that
// reconnects or destroys the connection and so frees the socket that failed.
TEST_F(OwnerCase, ErrorTextOutlivesTheFailedSocketInItsHandler) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    net = std::make_unique<TICQNet>();
    std::string seen;
    bool retried = false;
    net->OnError = [&](void*, TErrorType, const std::string& text) {
      std::string* out = &seen;  // this closure goes with the connection it is part of
      if (destroy) {
        net.reset();
      } else {
        net->Connect();  // to a port nobody listens on: a connect error follows
      }
      *out = text;
    };
    net->OnConnectError = [&](void*, TErrorType, const std::string&) { retried = true; };
    Direct(pelnor::testing::FreeLoopbackPort());
    const FailingThreadStarts failing(1);
    net->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "Could not create stream socket");
    if (!destroy) {
      ASSERT_TRUE(WaitUntil([&] { return retried; }));
    }
  }
}

// A handler's exception is reported and goes no further: the rest of the bytes
// and the connection live on.
TEST_F(OwnerCase, AThrowingHandlerIsReportedAndTheConnectionGoesOn) {
  Heard heard;
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(2, 1, "x") + Flap(2, 2, "y"));
    heard.Add(peer.Read(6));
    peer.Write(Flap(2, 3, "z"));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  auto record = net->OnHandlePkt;
  net->OnHandlePkt = [&](const TFlapHdr& h, const std::uint8_t* data) {
    record(h, data);
    if (h.Sequence == 1) throw std::runtime_error("bad packet handler");
    if (h.Sequence == 2) throw 42;
  };
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(2));
  EXPECT_EQ(recorder.events, (Strings{"packet", "error 1", "packet", "error 1"}));
  EXPECT_TRUE(net->IsAlive());
  net->SendData(Flap(2, 1, "").data(), 6);
  ASSERT_TRUE(recorder.WaitPackets(3));
  EXPECT_EQ(heard.Get(), Flap(2, 1, ""));
}

TEST_F(OwnerCase, AHandlerThatDestroysTheConnectionAndThrows) {
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(2, 1, "x") + Flap(2, 2, "y"));
    peer.WaitClosed();
  });
  int errors = 0;
  net->OnError = [&](void*, TErrorType, const std::string&) { ++errors; };
  net->OnHandlePkt = [&](const TFlapHdr&, const std::uint8_t*) {
    net.reset();
    throw std::runtime_error("gone");
  };
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(WaitUntil([&] { return net == nullptr; }));
  EXPECT_EQ(errors, 0);
}

// A connection that has ended says so, and takes nothing more to send.
TEST_F(OwnerCase, ADeadConnectionSaysSo) {
  TcpServer server([](Peer& peer) { peer.Write(Flap(1, 1, "")); });  // then hangs up
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  EXPECT_TRUE(net->IsAlive());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_FALSE(net->IsAlive());
  const std::string packet = Flap(2, 2, "into the void");
  net->SendData(packet.data(), packet.size());
  EXPECT_EQ(recorder.dumpOut, "");
}

// A peer that accepts and then says nothing, at each stage of a login.
struct StallCase {
  const char* name;
  TProxyType type;
  std::function<void(Peer&)> proxy;  // the first hop
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class Stall : public OwnerCase, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stall, IsAnErrorThenAConnectError) {
  const StallCase& c = GetParam();
  TcpServer hop(c.proxy);
  recorder.Attach(*net);
  net->ReplyTimeout = 50ms;
  net->ICQServer = "127.0.0.1";
  net->ICQPort = hop.Port();
  net->ProxyType = c.type;
  net->ProxyHost = "127.0.0.1";
  net->ProxyPort = hop.Port();
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error")) << ::testing::PrintToString(recorder.events);
  EXPECT_EQ(recorder.events, (Strings{"error 5", "connect-error"}));
  EXPECT_EQ(recorder.errorText, "Connection timed out");
  EXPECT_EQ(recorder.connectErrorKind, ERR_CONNTIMEOUT);
  EXPECT_FALSE(net->IsAlive());
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stall,
    ::testing::Values(StallCase{"ServerSaysNothing", P_NONE, [](Peer& p) { p.WaitClosed(); }},
                      StallCase{"Socks4ProxySaysNothing", P_SOCKS4,
                                [](Peer& p) { p.WaitClosed(); }},
                      StallCase{"Socks5ProxyStopsAfterTheGreeting", P_SOCKS5,
                                [](Peer& p) {
                                  p.Read(3);
                                  p.Write(Bytes({5, 0}));
                                  p.WaitClosed();
                                }},
                      StallCase{"Socks5ProxyDripsItsAnswer", P_SOCKS5,
                                [](Peer& p) {
                                  p.Read(3);
                                  p.Write(Bytes({5, 0}));
                                  p.Read(10);
                                  // One byte at a time, never the whole answer.
                                  for (int i = 0; i < 9; ++i) {
                                    if (!p.Write(Bytes({5}))) return;
                                    std::this_thread::sleep_for(20ms);
                                  }
                                  p.WaitClosed();
                                }},
                      StallCase{"HttpsProxySaysNothing", P_HTTPS, [](Peer& p) { p.WaitClosed(); }},
                      StallCase{"ServerBehindTheProxySaysNothing", P_HTTPS,
                                [](Peer& p) {
                                  p.ReadUntil("\r\n\r\n");
                                  p.Write("HTTP/1.0 200 Connection established\r\n\r\n");
                                  p.WaitClosed();
                                }},
                      StallCase{"TunnelHelloUnanswered", P_HTTP,
                                [](Peer& p) { p.WaitClosed(); }}),
    [](const auto& param) { return std::string(param.param.name); });

// The bound ends with the server's first bytes: a quiet session lives on. The
// clock then moves far past the bound; a bound still running would fire when the
// worker wakes for the next packet, before that packet goes out.
TEST_F(OwnerCase, QuietAfterTheFirstBytesIsNoTimeout) {
  const std::string first = Flap(2, 2, "first"), second = Flap(2, 3, "second");
  Heard heard;
  TcpServer server([&](Peer& peer) {
    peer.Write(Flap(1, 1, ""));
    heard.Add(peer.Read(first.size()));
    heard.Add(peer.Read(second.size()));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  ASSERT_TRUE(recorder.WaitPackets(1));
  detail::AdvanceSocketClock(10 * net->ReplyTimeout);
  // Two in turn: the first may leave before the worker has looked at the clock,
  // the second cannot.
  std::string sent;
  for (const std::string* packet : {&first, &second}) {
    net->SendData(packet->data(), packet->size());
    sent += *packet;
    ASSERT_TRUE(WaitUntil([&] { return heard.Get() == sent || recorder.events.size() > 1; }));
  }
  EXPECT_EQ(heard.Get(), sent);
  EXPECT_EQ(recorder.events, Strings{"packet"});
  EXPECT_TRUE(net->IsAlive());
}

// The bound is on the peer's silence, not on how soon this process gets to its
// answer: first bytes that came in time count, however late they are read.
TEST_F(OwnerCase, AnAnswerReadLateIsNoTimeout) {
  std::atomic<bool> answered{false};
  TcpServer server([&](Peer& peer) {
    answered = peer.Write(Flap(1, 1, "hello"));
    peer.WaitClosed();
  });
  recorder.Attach(*net);
  Direct(server.Port());
  net->Connect();
  // No event loop runs meanwhile, so the worker waits to hand its connect over.
  const auto deadline = std::chrono::steady_clock::now() + pelnor::testing::kGenerousTimeout;
  while (!answered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(answered);
  detail::AdvanceSocketClock(10 * net->ReplyTimeout);
  ASSERT_TRUE(WaitUntil([&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, Strings{"packet"});
  EXPECT_TRUE(net->IsAlive());
}

}  // namespace
}  // namespace icq
