// The client freed in every order: while logging in, from inside each kind of
// its own handlers, and a new login started from a handler of the old one. The
// sanitizer builds turn any use after the free into a failure.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

class LifetimeTest : public ClientTest {
 protected:
  // Destroys the client from inside a handler; the event is still recorded.
  auto Destroy(const std::string& what) {
    return [this, what](auto&&...) {
      Events.push_back(what);
      Client.reset();
    };
  }
};

TEST_F(LifetimeTest, DestroyedWhileLoggingIn) {
  Client->ConnectionTimeout = 10;
  Client->Login();
  Main->InjectHello();
  Client.reset();
  EXPECT_EQ(Events, Names{}) << "destroying raises nothing";

  MakeClient();
  Client->Login();
  Main->InjectHello();
  Main->InjectFlap(4, LoginReply());
  Client.reset();
  EXPECT_EQ(Events, Names{});
}

TEST_F(LifetimeTest, DestroyedInsideAMessageHandler) {
  LogIn();
  Client->OnMessageRecv = Destroy("Message");
  // Two texts in one message: the second is not reported to a freed client.
  const Bytes text = HexBytes("0501 0001 01 0101 0006 0000 0000 6869");
  const Bytes message = Cat({HexBytes("1122334400070000 0001"), LStr("777"), HexBytes("0000 0000"),
                             Tlv(0x0002, text), Tlv(0x0002, text)});
  EXPECT_FALSE(Main->InjectSnac(0x04, 0x07, message));
  EXPECT_EQ(Events, Names{"Message"});
}

TEST_F(LifetimeTest, DestroyedInsideOnLogin) {
  ReachMessagingServer();
  Client->OnLogin = Destroy("Login");
  Main->InjectSnac(0x01, 0x07, {});
  EXPECT_FALSE(Main->InjectSnac(0x09, 0x03, {}));
  EXPECT_EQ(Events, Names{"Login"});
}

TEST_F(LifetimeTest, DestroyedInsideFailureHandlers) {
  // A login error: OnError, then (had the client lived) OnConnectionFailed.
  Client->Login();
  Main->InjectHello();
  Client->OnError = Destroy("Error");
  EXPECT_FALSE(Main->InjectFlap(4, Tlv(0x0008, HexBytes("0005"))));
  EXPECT_EQ(TakeEvents(), Names{"Error"});

  MakeClient();
  Client->Login();
  Main->InjectHello();
  Client->OnConnectionFailed = Destroy("ConnectionFailed");
  EXPECT_FALSE(Main->InjectFlap(4, Tlv(0x0008, HexBytes("0005"))));
  EXPECT_EQ(TakeEvents().back(), "ConnectionFailed");

  // The server ends the session.
  MakeClient();
  LogIn();
  Client->OnServerDisconnect = Destroy("ServerDisconnect");
  EXPECT_FALSE(Main->InjectFlap(4, Tlv(0x0009, HexBytes("0001"))));
  EXPECT_EQ(TakeEvents(), Names{"ServerDisconnect"});

  MakeClient();
  LogIn();
  Client->OnConnectionFailed = Destroy("ConnectionFailed");
  EXPECT_FALSE(Main->InjectDisconnect());
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});

  // LogOff: OnConnectionFailed comes first; OnLogOff is not raised on a freed client.
  MakeClient();
  LogIn();
  Client->OnConnectionFailed = Destroy("ConnectionFailed");
  Client->LogOff();
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});

  // The watchdog.
  MakeClient();
  Client->ConnectionTimeout = 5;
  Client->Login();
  Client->OnError = Destroy("Error");
  Client->Watchdog().Timer();
  EXPECT_EQ(TakeEvents(), Names{"Error"});
}

TEST_F(LifetimeTest, DestroyedInsideAcknowledgementAndNotices) {
  LogIn();
  Client->OnUserOffline = Destroy("Offline");
  EXPECT_FALSE(Main->InjectSnac(0x03, 0x0C, LStr("5")));
  EXPECT_EQ(TakeEvents(), Names{"Offline"});
  MakeClient();
  LogIn();
  Client->OnPktParse = Destroy("PktParse");
  EXPECT_FALSE(Main->InjectSnac(0x04, 0x01, HexBytes("0004")));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});
}

TEST_F(LifetimeTest, NewLoginFromAFailureHandler) {
  LogIn();
  int logins = 0;
  Client->OnConnectionFailed = [&](void*) {
    Events.push_back("ConnectionFailed");
    if (logins++ == 0) Client->Login();
  };
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0009, HexBytes("0001"))));
  EXPECT_EQ(TakeEvents().back(), "ConnectionFailed");
  // The new login is under way and the old session's clean-up left it alone.
  EXPECT_TRUE(Main->Connected);
  EXPECT_EQ(Main->Hosts.back(), "login.test:5190");
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectHello());
  EXPECT_EQ(SentNames(), Names{"ch1"});
  ASSERT_TRUE(Main->InjectFlap(4, LoginReply()));
  EXPECT_EQ(Main->Hosts.back(), "10.0.0.2:5191");

  // The same from the error of a refused login.
  MakeClient();
  Client->Login();
  Main->InjectHello();
  Client->OnError = [&](void*, icq::TErrorType, const std::string&) { Client->Login(); };
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0008, HexBytes("0018"))));
  EXPECT_EQ(TakeEvents(), Names{}) << "the abandoned login reports no failure";
  EXPECT_TRUE(Main->Connected);
  EXPECT_EQ(Main->ConnectCount, 2);
}

}  // namespace
}  // namespace pelnor::testing
