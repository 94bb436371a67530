// The directory over real sockets against the test OSCAR service: another
// account's full and short information field by field, searches, the own
// details, password and account, SMS, and registering a new account before
// any login.
#include <gtest/gtest.h>

#include <algorithm>

#include "directory_events.h"
#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// Both accounts are created for each test by the fixture; only kOther gets the profile from
// Ivan().
constexpr std::uint32_t kUser = 1001;
constexpr std::uint32_t kOther = 1002;
const std::string kIvan = "\xC8\xE2\xE0\xED";                          // Иван
const std::string kPetrov = "\xCF\xE5\xF2\xF0\xEE\xE2";                // Петров
const std::string kMoscow = "\xCC\xEE\xF1\xEA\xE2\xE0";                // Москва
const std::string kChess = "\xF8\xE0\xF5\xEC\xE0\xF2\xFB";             // шахматы
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!";  // Привет, мир!

// Every field that the full and short information tests read back is set here, with numeric codes
// that the client is expected to turn into names.
DirectoryProfile Ivan() {
  DirectoryProfile p;
  p.nick = "vanya";
  p.first = kIvan;
  p.last = kPetrov;
  p.email = "ivan@example.org";
  p.city = kMoscow;
  p.state = "MSK";
  p.phone = "+7 495 000";
  p.zip = "101000";
  p.country = 7;
  // Printed by the general info handler as "250".
  p.timeZone = 0xFA;
  p.publishEmail = true;
  p.workCity = "Kazan";
  p.workCountry = 380;
  p.company = "Acme";
  p.position = "\xE8\xED\xE6\xE5\xED\xE5\xF0";  // инженер
  p.occupation = 5;
  p.age = 33;
  p.gender = 2;
  p.homePage = "home.example";
  p.birthYear = 1990;
  p.birthMonth = 7;
  p.birthDay = 14;
  // Only two languages are set, so the third stays empty and the More line ends with a bar.
  p.languages[0] = 38;
  p.languages[1] = 12;
  p.about = kHello;
  p.moreEmails = {"a@example.org", "b@example.org"};
  p.interests = {{100, kChess}, {150, "x10"}};
  p.pasts = {{302, "MSU"}};
  p.affiliations = {{299, "club"}};
  p.authRequired = true;
  return p;
}

struct DirectoryPeer : OscarPeer {
  DirectoryPeer(OscarServer& server, std::uint32_t uin) : OscarPeer(server, uin) {
    RecordDirectoryEvents(*Client, Heard);
    // This callback is not covered by RecordDirectoryEvents, so the peer records it on its own.
    Client->OnNewUINRefused = [this](void*) { Heard.push_back("NewUINRefused"); };
  }
  // Waits until `count` more lines have been heard; they are taken.
  Names Take(std::size_t count) {
    // Heard is emptied by each Take, so waiting for a total of count is the same as waiting for
    // count new lines. The result of WaitUntil is not checked, so after a timeout fewer lines come
    // back and the comparison fails.
    WaitUntil([&] { return Heard.size() >= count; });
    Names out;
    // Everything heard so far is taken, even lines past count.
    out.swap(Heard);
    return out;
  }
};

class DirectoryOverSockets : public ::testing::Test {
 protected:
  DirectoryOverSockets() {
    AddPeerAccount(server, kUser);
    AddPeerAccount(server, kOther);
    server.SetProfile(kOther, Ivan());
  }
  OscarServer server;
};

TEST_F(DirectoryOverSockets, FullAndShortInformationComeFieldByField) {
  DirectoryPeer user(server, kUser);
  ASSERT_TRUE(user.LogIn()) << server.Log();
  user.Client->RequestInfo(kOther);
  user.Client->RequestInfoShort(kOther);
  // The lines are expected in request order, and this unknown account still gets a Short line with
  // every field empty.
  user.Client->RequestInfoShort(4242);  // no such account
  EXPECT_EQ(user.Take(9),
            (Names{
                "General 1002: vanya|" + kIvan + "|" + kPetrov + "|ivan@example.org|" + kMoscow +
                    "|MSK|+7 495 000||||101000|Russia|250|published",
                "Work 1002: Kazan||||||Ukraine|Acme||\xE8\xED\xE6\xE5\xED\xE5\xF0|Computers|",
                "More 1002: 33|2|home.example|1990|7|14|Russian|English|",
                "About 1002: " + kHello,
                "Emails 1002: a@example.org|b@example.org",
                "Interests 1002: Art=" + kChess + "|Home automation=x10",
                "Background 1002: College=MSU / Other=club",
                "Short 1002: vanya|" + kIvan + "|" + kPetrov + "|ivan@example.org|found|auth",
                "Short 4242: ||||not found|no auth",
            }))
      << server.Log();
}

TEST_F(DirectoryOverSockets, SearchesByUinMailAndName) {
  DirectoryPeer user(server, kUser);
  ASSERT_TRUE(user.LogIn()) << server.Log();
  DirectoryPeer other(server, kOther);
  ASSERT_TRUE(other.LogIn()) << server.Log();
  // The search results show status 1 for the contact, so the search starts only after the server
  // sees kOther online.
  ASSERT_TRUE(server.WaitOnline(kOther));
  const std::string found =
      "Found 1002: vanya|" + kIvan + "|" + kPetrov + "|ivan@example.org|1|2|33|complete|auth";
  user.Client->SearchByUIN(kOther);
  EXPECT_EQ(user.Take(1), Names{found}) << server.Log();
  user.Client->SearchByMail("ivan@example.org");
  EXPECT_EQ(user.Take(1), Names{found});
  user.Client->SearchByName(kIvan, kPetrov, "", "");
  EXPECT_EQ(user.Take(1), Names{found});
  user.Client->SearchByName("", "", "nobody", "");
  user.Client->SearchByMail("none@example.org");
  EXPECT_EQ(user.Take(2), (Names{"NotFound", "NotFound"}));

  // Two matches: the first is not the last.
  DirectoryProfile twin = Ivan();
  twin.nick = "twin";
  // The twin shares the e-mail of 1002, so the mail search returns two results. Only the last of
  // them is marked complete.
  server.SetProfile(2002, twin);
  user.Client->SearchByMail("ivan@example.org");
  const Names two = user.Take(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0].find("|more|"), std::string::npos) << two[0];
  EXPECT_NE(two[1].find("Found 2002: twin|"), std::string::npos) << two[1];
  EXPECT_NE(two[1].find("|complete|"), std::string::npos) << two[1];
}

TEST_F(DirectoryOverSockets, OwnDetailsPasswordSmsAndDeletingTheAccount) {
  DirectoryPeer user(server, kUser);
  ASSERT_TRUE(user.LogIn()) << server.Log();
  user.Client->SetSelfInfoAbout(kHello);
  // The state "Moscow" is stored as "Mos" on the server, as checked below.
  user.Client->SetSelfInfoGeneral("me", kIvan, "", "me@example.org", kMoscow, "Moscow", "", "", "",
                                  "", "", 7, 3, false);
  user.Client->SetSelfInfoMore(40, 2, "", 1985, 1, 2, "Russian", "", "");
  // The second flag is what makes webAware read back true.
  user.Client->SetAuthorization(true, true);
  // Each setter gets one InfoChanged line in the order it was called: about 2, general 0, more 1,
  // then the authorization change.
  EXPECT_EQ(user.Take(4), (Names{"InfoChanged 2 ok", "InfoChanged 0 ok", "InfoChanged 1 ok",
                                 "AuthorizationChanged"}))
      << server.Log();
  const DirectoryProfile mine = server.ProfileOf(kUser);
  EXPECT_EQ(mine.about, kHello);
  EXPECT_EQ(mine.first, kIvan);
  EXPECT_EQ(mine.state, "Mos");
  EXPECT_EQ(mine.country, 7);
  EXPECT_EQ(mine.birthYear, 1985);
  EXPECT_EQ(mine.languages[0], 38);
  EXPECT_TRUE(mine.authRequired);
  EXPECT_TRUE(mine.webAware);

  // Markup characters of the text arrive as they were typed.
  user.Client->SendSMS("+79161234567", kHello + " <3 & </text>");
  // Refused by the gateway, so only the first message is stored by the server.
  user.Client->SendSMS("not a number", "x");
  EXPECT_EQ(user.Take(2), (Names{"SMSAck test-gateway|Test Net|sms-1|deliverable", "SMSRefused"}));
  const std::vector<SmsRecord> sms = server.SmsSent();
  ASSERT_EQ(sms.size(), 1u);
  EXPECT_EQ(sms[0].destination, "+79161234567");
  EXPECT_EQ(sms[0].text,
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! <3 & "
            "</text>");
  // The stored text differs in bytes from kHello, but the markup characters and the recorded
  // codepage show it arrived as typed in 1251.
  EXPECT_EQ(sms[0].codepage, "1251");

  // The new password opens the next session.
  user.Client->ChangePassword("n3w");
  EXPECT_EQ(user.Take(1), Names{"InfoChanged 3 ok"});
  user.Client->LogOff();
  // Set after LogOff, so the next LogIn sends the new password.
  user.Client->Password = "n3w";
  ASSERT_TRUE(user.LogIn()) << server.Log();

  user.Client->UnregisterUIN("wrong");
  EXPECT_EQ(user.Take(1), Names{"UnregisterBadPassword"});
  // A wrong password only brings UnregisterBadPassword; the session stays up.
  EXPECT_TRUE(user.Client->LoggedIn());
  // The count is taken before the correct unregister, so the wait below sees the goodbye that
  // deleting the account brings.
  const int goodbyes = server.Goodbyes(kUser);
  user.Client->UnregisterUIN("n3w");
  EXPECT_EQ(user.Take(1), Names{"Unregistered"});
  EXPECT_TRUE(WaitUntil([&] { return server.Goodbyes(kUser) > goodbyes; })) << server.Log();
  EXPECT_FALSE(server.HasAccount(kUser));
}

// The publish flag set with the own details, and with all of them at once, reads
// back as it was set.
TEST_F(DirectoryOverSockets, ThePublishFlagReadsBackAsItWasSet) {
  DirectoryPeer user(server, kUser);
  ASSERT_TRUE(user.LogIn()) << server.Log();
  // Each round calls both setters with opposite flags, in both orders, so the value read back must
  // come from whichever setter ran last.
  for (const bool publish : {true, false, true}) {
    for (const bool allAtOnce : {false, true}) {
      SCOPED_TRACE(std::string(publish ? "published" : "hidden") + (allAtOnce ? ", all" : ""));
      if (allAtOnce) {
        user.Client->SetSelfInfo("me", "", "", "me@example.org", "", "", "", "", "", "", "", 7, 3,
                                 !publish, 0, 0, "", 0, 0, 0, "", "", "", "", false, false);
        user.Client->SetSelfInfoGeneral("me", "", "", "me@example.org", "", "", "", "", "", "",
                                        "", 7, 3, publish);
      } else {
        user.Client->SetSelfInfoGeneral("me", "", "", "me@example.org", "", "", "", "", "", "",
                                        "", 7, 3, !publish);
        user.Client->SetSelfInfo("me", "", "", "me@example.org", "", "", "", "", "", "", "", 7, 3,
                                 publish, 0, 0, "", 0, 0, 0, "", "", "", "", false, false);
      }
      EXPECT_EQ(user.Take(2), (Names{"InfoChanged 0 ok", "InfoChanged 0 ok"})) << server.Log();
      EXPECT_EQ(server.ProfileOf(kUser).publishEmail, publish);
      user.Client->RequestInfo(kUser);
      // A full information request yields seven lines, General through Background, and General is
      // the first of them.
      const Names info = user.Take(7);
      ASSERT_FALSE(info.empty());
      const std::string& general = info[0];
      EXPECT_EQ(general.substr(general.rfind('|') + 1), publish ? "published" : "hidden")
          << general;
    }
  }
}

TEST_F(DirectoryOverSockets, ANewAccountIsRegisteredBeforeAnyLoginOrRefused) {
  // UIN 0 means no account exists yet for this client.
  DirectoryPeer fresh(server, 0);
  fresh.Client->ConnectionTimeout = 30;
  fresh.Client->RegisterNewUIN("\xF1\xE5\xEA\xF0\xE5\xF2");  // секрет
  const Names heard = fresh.Take(1);
  ASSERT_EQ(heard, Names{"NewUIN 700001"}) << server.Log();
  EXPECT_EQ(server.Registered(), std::vector<std::uint32_t>{700001});
  // After the registration reply, the connection timeout set above must no longer be pending.
  EXPECT_FALSE(fresh.Client->Watchdog().IsArmed());

  // The new account logs in with its password.
  fresh.Client->UIN = 700001;
  fresh.Client->Password = "\xF1\xE5\xEA\xF0\xE5\xF2";
  ASSERT_TRUE(fresh.LogIn()) << server.Log();

  server.RefuseRegistrations(true);
  DirectoryPeer refused(server, 0);
  refused.Client->RegisterNewUIN("pw");
  EXPECT_EQ(refused.Take(1), Names{"NewUINRefused"}) << server.Log();
  // The refused attempt adds nothing to the server's list, which keeps only 700001.
  EXPECT_EQ(server.Registered().size(), 1u);
  EXPECT_TRUE(refused.Events.empty());
}

}  // namespace
}  // namespace pelnor::testing
