/*
 * Gives each test a fresh client whose two connections are fakes owned by the client, with raw
 * pointers kept so tests can inject server traffic and drain what was sent. Helpers drive the
 * client through login in fixed stages: the login server, the cookie hand-over, the messaging
 * server, then the SNACs that finish the session. Events and sent names are taken, not read, so
 * each check sees only what happened since the last take.
 */
#pragma once
// A client wired to two scripted connections, with its events written down as
// short lines ("Login", "Error 6 <text>", "Message 777: hi") in the order they
// came. Server packets are built by hand from the byte layouts, never with the
// codec's builders, so a builder fault cannot hide itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "icq/client/icq_client.h"
#include "icq/codec/clock.h"
#include "support/fake_flap_connection.h"

namespace pelnor::testing {

// Matches the account text "12345" that LoginReply puts in TLV 1.
inline constexpr std::uint32_t kOwnUin = 12345;
inline constexpr const char* kCookieHex = "c0 0c 1e 00 42";
inline constexpr const char* kBosAddress = "10.0.0.2:5191";

// The login server's accepting reply: TLV 1 account, TLV 5 address, TLV 6 cookie.
inline Bytes LoginReply(const std::string& address = kBosAddress,
                        const Bytes& cookie = HexBytes(kCookieHex)) {
  // Cat joins the three TLVs in order; tests can pass another address or cookie to drive unusual
  // redirects.
  return Cat({Tlv(0x0001, TextBytes("12345")), Tlv(0x0005, TextBytes(address)),
              Tlv(0x0006, cookie)});
}

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() { MakeClient(); }

  // Can be called again to replace the client; the old fakes die with the old client, so Main and
  // Ext are reassigned to the new ones.
  void MakeClient() {
    auto main = std::make_unique<FakeFlapConnection>();
    auto ext = std::make_unique<FakeFlapConnection>();
    Main = main.get();
    Ext = ext.get();
    // Ownership of both fakes moves into the client; Main and Ext stay valid only while Client
    // lives. Rand is passed by name, so re-seed it before a second MakeClient when exact draws
    // matter.
    Client = std::make_unique<icq::TICQClient>(std::move(main), std::move(ext), nullptr, Rand);
    Client->UIN = kOwnUin;
    Client->Password = "secret";
    Client->ICQServer = "login.test";
    Client->ICQPort = 5190;
    // Callbacks are set on each new client, so a replacement still records into the same Events.
    Record();
  }

  // Every event of the session Parts goes into Events.
  void Record() {
    using std::string;
    auto& c = *Client;
    c.OnLogin = [this](void*) { Events.push_back("Login"); };
    c.OnLogOff = [this](void*) { Events.push_back("LogOff"); };
    c.OnConnectionFailed = [this](void*) { Events.push_back("ConnectionFailed"); };
    c.OnError = [this](void*, icq::TErrorType type, const string& text) {
      Events.push_back("Error " + std::to_string(type) + " " + text);
    };
    c.OnServerDisconnect = [this](void*, std::int32_t reason, const string& text) {
      Events.push_back("ServerDisconnect " + std::to_string(reason) + " " + text);
    };
    c.OnMessageRecv = [this](void*, const string& msg, const string& uin) {
      Events.push_back("Message " + uin + ": " + msg);
    };
    c.OnURLRecv = [this](void*, const string& description, const string& url, const string& uin) {
      Events.push_back("URL " + uin + ": " + description + " | " + url);
    };
    c.OnWPagerRecv = [this](void*, const string& sender, const string& email, const string& ip,
                            const string& msg) {
      Events.push_back("WPager " + sender + " | " + email + " | " + ip + " | " + msg);
    };
    c.OnUserOffline = [this](void*, const string& uin) { Events.push_back("Offline " + uin); };
    c.OnICBMError = [this](void*, std::uint16_t code) {
      Events.push_back("ICBMError " + std::to_string(code));
    };
    c.OnMsgAck = [this](void*, const string& uin, std::uint16_t id) {
      Events.push_back("MsgAck " + uin + " " + std::to_string(id));
    };
    c.OnAdvancedMsgAck = [this](void*, const string& uin, std::uint16_t id, std::uint8_t type,
                                const string& msg) {
      Events.push_back("AdvAck " + uin + " " + std::to_string(id) + " " + std::to_string(type) +
                       " " + msg);
    };
    c.OnAutoMsgResponse = [this](void*, const string& uin, std::uint16_t id, std::uint8_t status,
                                 const string& msg) {
      Events.push_back("AutoMsg " + uin + " " + std::to_string(id) + " " +
                       std::to_string(status) + " " + msg);
    };
    c.OnTypingNotification = [this](void*, const string& uin, std::uint16_t type) {
      Events.push_back("Typing " + uin + " " + std::to_string(type));
    };
    c.OnContactListRecv = [this](void*, const string& uin, const icq::TStringList& list) {
      string line = "Contacts " + uin + ":";
      for (const string& entry : list) line += " " + entry;
      Events.push_back(line);
    };
    c.OnContactListRequest = [this](void*, const string& uin, const string& reason) {
      Events.push_back("ContactsRequest " + uin + " " + reason);
    };
    c.OnSMSReply = [this](void*, const string& source, const string& sender, const string& time,
                          const string& text) {
      Events.push_back("SMS " + source + " " + sender + " " + time + " " + text);
    };
    c.OnFTRequest = [this](void*, const icq::TFTRequestRec& r) {
      Events.push_back("FTRequest " + std::to_string(r.UIN) + " " + r.FileName + " " +
                       std::to_string(r.FileSize));
    };
    c.OnNewUINRefused = [this](void*) { Events.push_back("NewUINRefused"); };
  }

  std::vector<std::string> TakeEvents() {
    std::vector<std::string> out;
    // The swap leaves Events empty, so the next check starts from nothing.
    out.swap(Events);
    return out;
  }

  // Names of what the client sent since the last call ("ch1", "01/17", ...).
  std::vector<std::string> SentNames() {
    std::vector<std::string> names;
    // TakeSent drains the fake's queue; a second call returns only newer packets.
    for (const SentFlap& flap : Main->TakeSent()) names.push_back(flap.Name());
    return names;
  }

  // Login with the plain password up to the point where the messaging server
  // has the cookie; Sent is emptied.
  void ReachMessagingServer() {
    Client->Login(0x00005000, false);
    // These ASSERTs return from this helper only; a caller that continues must check
    // HasFatalFailure itself.
    ASSERT_TRUE(Main->InjectHello());
    // The channel-4 reply carries the cookie and address, which makes the client reconnect;
    // Connected confirms it did before the second hello.
    ASSERT_TRUE(Main->InjectFlap(4, LoginReply()));
    ASSERT_TRUE(Main->Connected);
    ASSERT_TRUE(Main->InjectHello());
    // Discards the login and cookie packets so tests see only what follows.
    Main->TakeSent();
  }

  // A complete login; Sent and Events are emptied.
  void LogIn() {
    ReachMessagingServer();
    // Each reply answers the client's previous request in turn; LoggedIn is asserted only after
    // the last one.
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x03, HexBytes("0001 0002 0003 0004 0013 0015")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x13, HexBytes("0004")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
    ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
    ASSERT_TRUE(Client->LoggedIn());
    Main->TakeSent();
    ASSERT_EQ(TakeEvents(), std::vector<std::string>{"Login"});
  }

  // The client consumes these draws in order, and some tests compare sent bytes with them, such as
  // 0x00ABCDEF in the status block; reordering changes those expectations.
  icq::ScriptedRandom Rand{{0x2345, 0x1111, 0x2222, 0x00ABCDEF, 0x00345678}};
  // Not owned; they point into the fakes held by Client.
  FakeFlapConnection* Main = nullptr;
  FakeFlapConnection* Ext = nullptr;
  std::unique_ptr<icq::TICQClient> Client;
  std::vector<std::string> Events;
};

}  // namespace pelnor::testing
