// The HTTP tunnel through a real tinyproxy to a scripted gateway.

#include <gtest/gtest.h>

#include <memory>

#include "flap_util.h"
#include "icq/net/icq_net.h"
#include "icq/platform/posix.h"
#include "net_recorder.h"
#include "socket_recorder.h"
#include "support/http_gateway.h"
#include "support/proxy_process.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::FakeHttpGateway;
using pelnor::testing::Flap;
using pelnor::testing::NetRecorder;
using pelnor::testing::ProxyProcess;
using pelnor::testing::WaitUntil;
using Strings = std::vector<std::string>;

std::string LoginPayload(const std::string& host, std::uint16_t port) {
  std::string out;
  out += static_cast<char>(host.size() >> 8);
  out += static_cast<char>(host.size() & 0xFF);
  out += host;
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
  return out;
}

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(ProxyProcess::Options options) {
    proxy = std::make_unique<ProxyProcess>(ProxyProcess::Kind::Tinyproxy, options);
    ASSERT_TRUE(proxy->Start()) << proxy->Error();
    net = std::make_unique<TICQNet>();
    recorder = NetRecorder();
    recorder.Attach(*net);
    net->ProxyType = P_HTTP;
    net->ProxyHost = "127.0.0.1";
    net->ProxyPort = proxy->Port();
    net->ICQServerViaHTTP = "127.0.0.1";
    net->ICQPortViaHTTP = gateway.Port();
    net->ICQServer = "login.example";
    net->ICQPort = 5190;
  }

  void TearDown() override {
    net.reset();
    EXPECT_TRUE(AllSocketThreadsEnded());
  }

  // Waits for the login POST and the first monitor request.
  void LogIn() {
    net->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !gateway.Posts().empty() && gateway.Monitors() == 1; }));
  }

  FakeHttpGateway gateway;
  std::unique_ptr<ProxyProcess> proxy;
  std::unique_ptr<TICQNet> net;
  NetRecorder recorder;
};

TEST_F(Tunnel, HelloLoginDataBothWays) {
  net->Connect();
  // Queued before the session exists: dropped when the login is posted.
  const std::string early = Flap(1, 1, "too early");
  net->SendData(early.data(), early.size());
  ASSERT_TRUE(WaitUntil([&] { return !gateway.Posts().empty() && gateway.Monitors() == 1; }));
  EXPECT_EQ(gateway.Hellos(), 1);
  EXPECT_EQ(net->GetSessionId(), FakeHttpGateway::kSessionHex);

  const auto login = gateway.Posts().at(0);
  EXPECT_EQ(login.sid, FakeHttpGateway::kSessionHex);
  EXPECT_EQ(login.seq, 1u);
  ASSERT_EQ(login.records.size(), 1u);
  EXPECT_EQ(login.records[0].type, 3);
  EXPECT_EQ(login.records[0].payload, LoginPayload("login.example", 5190));
  const auto requests = gateway.Requests();
  EXPECT_NE(requests.at(0).find("/hello HTTP/1."), std::string::npos) << requests[0];

  // Two FLAP records, the second FLAP split across them, then a record whose
  // length is out of range: the rest of that body is dropped.
  const std::string a = Flap(1, 1, "first");
  const std::string b = Flap(2, 2, "second");
  gateway.QueueMonitorBody(FakeHttpGateway::MakeRecord(5, a + b.substr(0, 3)) +
                           FakeHttpGateway::MakeRecord(5, b.substr(3)) +
                           std::string("\x00\x0B", 2) +
                           FakeHttpGateway::MakeRecord(5, Flap(2, 3, "never")));
  ASSERT_TRUE(recorder.WaitPackets(2));
  EXPECT_EQ(recorder.packets, (Strings{"1/1/first", "2/2/second"}));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Monitors() == 2; }));

  const std::string c = Flap(2, 10, "client data");
  net->SendData(c.data(), c.size());
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2; }));
  const auto data = gateway.Posts().at(1);
  EXPECT_EQ(data.seq, 2u);  // the login took seq 1
  ASSERT_EQ(data.records.size(), 1u);
  EXPECT_EQ(data.records[0].type, 5);
  EXPECT_EQ(data.records[0].payload, c);
  EXPECT_EQ(recorder.dumpOut, early + c);

  // An empty answer only brings the next monitor request.
  gateway.QueueMonitorBody("");
  ASSERT_TRUE(WaitUntil([&] { return gateway.Monitors() == 3; }));
  EXPECT_EQ(recorder.packets.size(), 2u);
  EXPECT_TRUE(recorder.events == (Strings{"packet", "packet"}));
}

TEST_F(Tunnel, FlapsQueuedWhileAPostIsOutTravelTogether) {
  gateway.HoldPostAnswers(true);
  LogIn();
  const std::string f1 = Flap(2, 1, "one"), f2 = Flap(2, 2, "two"), f3 = Flap(2, 3, "three");
  for (const auto* f : {&f1, &f2, &f3}) net->SendData(f->data(), f->size());
  gateway.HoldPostAnswers(false);
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2; }));
  const auto post = gateway.Posts().at(1);
  EXPECT_EQ(post.seq, 2u);
  ASSERT_EQ(post.records.size(), 1u);
  EXPECT_EQ(post.records[0].payload, f1 + f2 + f3);
}

// The goodbye sent just before a disconnect, while a POST is still out, is not
// lost: it goes on a connection of its own.
TEST_F(Tunnel, WhatIsQueuedAtADisconnectStillGoes) {
  gateway.HoldPostAnswers(true);
  LogIn();
  const std::string goodbye = Flap(4, 2, "");
  net->SendData(goodbye.data(), goodbye.size());
  net->Disconnect();
  EXPECT_EQ(recorder.events, Strings{"disconnect"});
  gateway.HoldPostAnswers(false);
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2; }));
  const auto post = gateway.Posts().at(1);
  EXPECT_EQ(post.sid, FakeHttpGateway::kSessionHex);
  EXPECT_EQ(post.seq, 2u);
  ASSERT_EQ(post.records.size(), 1u);
  EXPECT_EQ(post.records[0].payload, goodbye);
  net.reset();
  EXPECT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(recorder.events, Strings{"disconnect"});
}

// The owner leaves while the tunnel's own login waits for its answer: the
// goodbye follows that answer, as every POST follows the one before; posted
// beside it, a gateway that has not set the session up yet drops it.
TEST_F(Tunnel, AGoodbyeBeforeTheLoginWasAnsweredFollowsTheAnswer) {
  gateway.HoldPostAnswers(true);
  LogIn();
  const std::string goodbye = Flap(4, 2, "");
  net->SendData(goodbye.data(), goodbye.size());
  net->Disconnect();
  EXPECT_EQ(recorder.events, Strings{"disconnect"});
  // Nothing more reaches the gateway while the login is unanswered.
  EXPECT_FALSE(WaitUntil([&] { return gateway.Posts().size() > 1; },
                         std::chrono::milliseconds(500)));
  gateway.HoldPostAnswers(false);
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2; }));
  const auto post = gateway.Posts().at(1);
  EXPECT_EQ(post.answeredBefore, 1u);
  EXPECT_EQ(post.seq, 2u);
  ASSERT_EQ(post.records.size(), 1u);
  EXPECT_EQ(post.records[0].payload, goodbye);
  net.reset();
  EXPECT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(recorder.events, Strings{"disconnect"});
}

// A login answer that never comes holds the goodbye no longer than a close in
// order may take; then it goes all the same.
TEST_F(Tunnel, AGoodbyeWaitsForAnUnansweredLoginNoLongerThanTheFlushBound) {
  gateway.HoldPostAnswers(true);
  net->FlushTimeout = std::chrono::milliseconds(300);
  LogIn();
  const std::string goodbye = Flap(4, 2, "");
  net->SendData(goodbye.data(), goodbye.size());
  net->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2; }));
  EXPECT_EQ(gateway.Posts().at(1).records.at(0).payload, goodbye);
  gateway.HoldPostAnswers(false);
}

// After the gateway closes the session the tunnel stays down: no new monitor
// request, no second failure report.
TEST_F(Tunnel, GatewayCloseEndsTheTunnel) {
  net->ErrorLanguage = LANG_DE;
  LogIn();
  gateway.QueueMonitorBody(FakeHttpGateway::MakeRecord(7, ""));
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, (Strings{"error 3", "connect-error"}));
  // Windows-1252, the German texts' code page: \xFC is "ü".
  EXPECT_EQ(recorder.errorText,
            "Verbindung konnte nicht \xFC"
            "ber den Proxy hergestellt werden, bitte nochmal versuchen");
  EXPECT_FALSE(net->HasSocket());
  EXPECT_TRUE(AllSocketThreadsEnded());
  EXPECT_EQ(gateway.Monitors(), 1);
}

// An owner that starts again from the close's error hears no more of the old
// tunnel.
TEST_F(Tunnel, ReconnectInsideTheGatewayCloseError) {
  LogIn();
  auto record = net->OnError;
  net->OnError = [&](void* sender, TErrorType type, const std::string& text) {
    record(sender, type, text);
    net->Connect();
  };
  gateway.QueueMonitorBody(FakeHttpGateway::MakeRecord(7, ""));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 2 && gateway.Monitors() == 2; }));
  EXPECT_EQ(gateway.Hellos(), 2);
  EXPECT_EQ(recorder.events, Strings{"error 3"});
  EXPECT_TRUE(net->IsAlive());
}

// A post whose answer never comes does not hold the tunnel's sending forever.
// The bound is far longer than any pause of the proxy on a loaded machine; once
// the post has reached the gateway the socket clock is moved past it, and a
// byte of the answer's body wakes the sending socket, which finds its time up.
TEST_F(Tunnel, UnansweredPostTimesOut) {
  gateway.StallAnswers();
  net->ReplyTimeout = std::chrono::minutes(10);
  net->Connect();
  ASSERT_TRUE(WaitUntil([&] { return gateway.Posts().size() == 1; }));
  EXPECT_TRUE(recorder.events.empty());
  detail::AdvanceSocketClock(2 * net->ReplyTimeout);
  gateway.DripStalledPosts();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, (Strings{"error 5", "connect-error"}));
  EXPECT_EQ(recorder.connectErrorKind, ERR_CONNTIMEOUT);
  EXPECT_EQ(gateway.Posts().size(), 1u);
  EXPECT_FALSE(net->IsAlive());
}

TEST_F(Tunnel, ThroughAnAuthenticatingProxy) {
  Start({"dave", "tunnelpw"});
  net->ProxyAuth = true;
  net->ProxyUserID = "dave";
  net->ProxyPass = "tunnelpw";
  LogIn();
  gateway.QueueMonitorBody(FakeHttpGateway::MakeRecord(5, Flap(1, 1, "hi")));
  ASSERT_TRUE(recorder.WaitPackets(1));
}

TEST_F(Tunnel, WrongProxyPasswordIsAnErrorThenAConnectError) {
  Start({"dave", "tunnelpw"});
  net->ProxyAuth = true;
  net->ProxyUserID = "dave";
  net->ProxyPass = "nope";
  net->Connect();
  ASSERT_TRUE(recorder.WaitFor("connect-error"));
  EXPECT_EQ(recorder.events, (Strings{"error 3", "connect-error"}));
  EXPECT_EQ(recorder.errorText.rfind("Http proxy returned invalid status: 401", 0), 0u)
      << recorder.errorText;
  EXPECT_EQ(gateway.Hellos(), 0);
}

}  // namespace
}  // namespace icq
