// Stored messages over real sockets: a second client writes to an account that
// is offline; when it logs in and asks, the messages arrive in order, Cyrillic
// intact whether the server keeps 8-bit text or UTF-8, and are deleted.
#include <gtest/gtest.h>

#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2, \xE1\xEE\xF2!";  // "Привет, бот!"

// Asks for stored messages at every login, as the bot does, and writes each down.
void AskAtLogin(OscarPeer& peer) {
  peer.Client->OnLogin = [&peer](void*) {
    peer.Events.push_back("Login");
    peer.Client->RequestOfflineMessages();
  };
  peer.Client->OnOfflineMsgRecv = [&peer](void*, icq::TDateTime, const std::string& msg,
                                          const std::string& uin) {
    peer.Heard.push_back("offline " + uin + ": " + msg);
  };
}

TEST(OfflineOverSockets, StoredMessagesArriveInOrderOnceAndAreDeleted) {
  for (const bool reencode : {false, true}) {
    SCOPED_TRACE(reencode ? "server keeps UTF-8" : "server keeps 8-bit text");
    OscarServerOptions options;
    options.reencodeTexts = reencode;
    OscarServer server(options);
    AddPeerAccount(server, kBot);
    AddPeerAccount(server, kUser);

    OscarPeer user(server, kUser);
    ASSERT_TRUE(user.LogIn()) << server.Log();
    user.Client->SendICQMessage(kBot, "hi");
    user.Client->SendICQMessage(kBot, kHello);
    ASSERT_TRUE(WaitUntil([&] { return server.StoredFor(kBot).size() == 2; })) << server.Log();

    OscarPeer bot(server, kBot);
    AskAtLogin(bot);
    ASSERT_TRUE(bot.LogIn()) << server.Log();
    ASSERT_TRUE(WaitUntil([&] { return server.OfflineDeletions(kBot) == 1; })) << server.Log();
    EXPECT_EQ(bot.Heard, (Names{"offline 1002: hi", "offline 1002: " + kHello}));
    EXPECT_TRUE(server.StoredFor(kBot).empty());

    // The next login finds nothing: the end alone, deleted again, nothing heard.
    bot.Client->LogOff();
    ASSERT_TRUE(bot.LogIn()) << server.Log();
    ASSERT_TRUE(WaitUntil([&] { return server.OfflineDeletions(kBot) == 2; })) << server.Log();
    EXPECT_EQ(bot.Heard.size(), 2u);
    EXPECT_EQ(server.OfflineRequests(kBot), 2);
  }
}

TEST(OfflineOverSockets, AServerThatNeverAnswersHoldsNothingUp) {
  OscarServerOptions options;
  options.answerEmptyOfflineRequest = false;
  OscarServer server(options);
  AddPeerAccount(server, kBot);
  AddPeerAccount(server, kUser);
  OscarPeer bot(server, kBot);
  AskAtLogin(bot);
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  ASSERT_TRUE(WaitUntil([&] { return server.OfflineRequests(kBot) == 1; }));

  // Live messages go on as ever.
  OscarPeer user(server, kUser);
  ASSERT_TRUE(user.LogIn()) << server.Log();
  user.Client->SendICQMessage(kBot, kHello);
  ASSERT_TRUE(WaitUntil([&] { return !bot.Heard.empty(); })) << server.Log();
  EXPECT_EQ(bot.Heard, Names{"1002: " + kHello});
  EXPECT_EQ(server.OfflineDeletions(kBot), 0);
  EXPECT_TRUE(bot.Client->LoggedIn());
}

}  // namespace
}  // namespace pelnor::testing
