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

// The client's own packets pass the owner's dump handler on their way out; that
// handler may free the client or start a new login in the middle of a batch.
TEST_F(LifetimeTest, DestroyedWhileItsOwnPacketIsDumped) {
  // Destroys the client when the first outgoing packet of that SNAC goes out
  // (family 0: a FLAP of that channel).
  auto destroyAt = [this](std::uint16_t family, std::uint16_t subtype, std::uint8_t channel = 2) {
    Client->OnPktParse = [this, family, subtype, channel](void*, const std::string&, std::uint16_t,
                                                          const std::uint8_t* bytes,
                                                          std::uint32_t length, bool incoming) {
      if (incoming || length < 6 || bytes[1] != channel) return;
      if (family != 0 && (length < 10 || (bytes[6] << 8 | bytes[7]) != family ||
                          (bytes[8] << 8 | bytes[9]) != subtype)) {
        return;
      }
      Events.push_back("PktParse");
      Client.reset();
    };
  };

  // The MD5 hello: the key request after it is not sent.
  Client->SecureLogin = true;
  Client->Login();
  destroyAt(0, 0, 1);
  EXPECT_FALSE(Main->InjectHello());
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The rates acknowledgement: six requests would follow it.
  MakeClient();
  ReachMessagingServer();
  destroyAt(0x01, 0x08);
  EXPECT_FALSE(Main->InjectSnac(0x01, 0x07, {}));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The first packet of the completed login: no OnLogin for a freed client.
  MakeClient();
  ReachMessagingServer();
  Main->InjectSnac(0x01, 0x07, {});
  destroyAt(0x02, 0x04);
  EXPECT_FALSE(Main->InjectSnac(0x09, 0x03, {}));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The request for the avatar service at the end of the login.
  MakeClient();
  Client->Avatars = true;
  ReachMessagingServer();
  Main->InjectSnac(0x01, 0x07, {});
  destroyAt(0x01, 0x04);
  EXPECT_FALSE(Main->InjectSnac(0x09, 0x03, {}));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The goodbye that leaves the login server.
  MakeClient();
  Client->Login();
  Main->InjectHello();
  destroyAt(0, 0, 4);
  EXPECT_FALSE(Main->InjectFlap(4, LoginReply()));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The acknowledgement of a channel-2 message, which goes before its event.
  MakeClient();
  LogIn();
  destroyAt(0x04, 0x0B);
  const Bytes extension =
      Cat({HexBytes("1b00 0800"), Bytes(16, 0), HexBytes("0000 03000000 00 fdff 0e00 fdff"),
           Bytes(12, 0), HexBytes("01 00 0000 0100 0300 686900")});
  const Bytes rendezvous =
      Cat({HexBytes("0000 1122334400070000"), Bytes(16, 0x09), Tlv(0x2711, extension)});
  EXPECT_FALSE(Main->InjectSnac(0x04, 0x07,
                                Cat({HexBytes("1122334400070000 0002"), LStr("777"),
                                     HexBytes("0000 0000"), Tlv(0x0005, rendezvous)})));
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});

  // The goodbye of LogOff.
  MakeClient();
  LogIn();
  destroyAt(0, 0, 4);
  Client->LogOff();
  EXPECT_EQ(TakeEvents(), Names{"PktParse"});
}

TEST_F(LifetimeTest, NewLoginWhileItsOwnPacketIsDumped) {
  // A new login started from the dump of the first packet of a batch: the rest of
  // the old session's batch does not go out on the new connection, and the old
  // session does not complete.
  struct Row {
    const char* name;
    std::uint16_t family, subtype;  // the packet whose dump starts the new login
    bool rates;                     // the batch is the rates one (else the login's last)
  };
  for (const Row& row : {Row{"rates", 0x01, 0x08, true}, Row{"login", 0x02, 0x04, false},
                         Row{"avatar service", 0x01, 0x04, false}}) {
    SCOPED_TRACE(row.name);
    MakeClient();
    Client->Avatars = row.family == 0x01 && row.subtype == 0x04;
    ReachMessagingServer();
    if (!row.rates) Main->InjectSnac(0x01, 0x07, {});
    Main->TakeSent();
    bool again = false;
    Client->OnPktParse = [&, row](void*, const std::string&, std::uint16_t,
                                  const std::uint8_t* bytes, std::uint32_t length, bool incoming) {
      if (incoming || again || length < 10 || bytes[1] != 2 ||
          (bytes[6] << 8 | bytes[7]) != row.family || (bytes[8] << 8 | bytes[9]) != row.subtype) {
        return;
      }
      again = true;
      Client->Login();
    };
    ASSERT_TRUE(Main->InjectSnac(row.rates ? 0x01 : 0x09, row.rates ? 0x07 : 0x03, {}));
    ASSERT_TRUE(again);
    // The packet being dumped is the last one the scripted connection records
    // (the service request ends the login's batch; the others start theirs).
    std::vector<std::string> sent = SentNames();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), row.family == 0x01 && row.subtype == 0x04 ? "01/04"
                           : row.rates                             ? "01/08"
                                                                   : "02/04");
    if (sent.back() != "01/04") {
      EXPECT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    }
    EXPECT_EQ(TakeEvents(), Names{});
    EXPECT_FALSE(Client->LoggedIn());
    EXPECT_EQ(Main->Hosts.back(), "login.test:5190");
    ASSERT_TRUE(Main->InjectHello());
    EXPECT_EQ(SentNames(), Names{"ch1"});
  }
}

TEST_F(LifetimeTest, NewLoginWhileTheIdentificationIsDumped) {
  // The new login answers its own server's hello.
  Client->Login();
  bool again = false;
  Client->OnPktParse = [&](void*, const std::string&, std::uint16_t, const std::uint8_t* bytes,
                           std::uint32_t, bool incoming) {
    if (incoming || again || bytes[1] != 1) return;
    again = true;
    Client->Login();
  };
  ASSERT_TRUE(Main->InjectHello());
  ASSERT_TRUE(again);
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectHello());
  EXPECT_EQ(SentNames(), Names{"ch1"});
}

TEST_F(LifetimeTest, NewLoginFromAMessageHandler) {
  // The second text of the old session's message is not reported to the new one.
  LogIn();
  Client->OnMessageRecv = [this](void*, const std::string& msg, const std::string&) {
    Events.push_back("Message " + msg);
    Client->Login();
  };
  const Bytes text = HexBytes("0501 0001 01 0101 0006 0000 0000 6869");
  const Bytes message = Cat({HexBytes("1122334400070000 0001"), LStr("777"), HexBytes("0000 0000"),
                             Tlv(0x0002, text), Tlv(0x0002, text)});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, message));
  EXPECT_EQ(TakeEvents(), Names{"Message hi"});
  EXPECT_EQ(Main->Hosts.back(), "login.test:5190");
}

}  // namespace
}  // namespace pelnor::testing
