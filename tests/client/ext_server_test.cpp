// The extension service over real sockets: the client follows the redirect
// to a service of its own port, logs in there with the cookie, uploads its
// avatar and fetches another account's byte for byte; a dead service host, a
// refused cookie and a service that hangs up mid-transfer are reported and
// leave the main session running, and the service comes back by itself.
#include <gtest/gtest.h>

#include "support/oscar_ext_server.h"
#include "support/oscar_peer.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kAlice = 1001;
constexpr std::uint32_t kBob = 1002;

// A GIF signature, then every byte value, zeros included.
std::string Picture() {
  std::string picture = "GIF89a";
  for (int round = 0; round < 12; ++round) {
    for (int b = 0; b < 256; ++b) picture += static_cast<char>(b);
  }
  return picture;
}

struct AvatarPeer : OscarPeer {
  AvatarPeer(OscarServer& server, std::uint32_t account) : OscarPeer(server, account) {
    Client->Avatars = true;
    Client->OnExtServiceReady = [this](void*) { ++Ready; };
    Client->OnUploadAvatarOk = [this](void*, std::uint32_t id, const std::string& hash) {
      Heard.push_back("UploadOk " + std::to_string(id) + " " + hash);
    };
    Client->OnAvatarReceive = [this](void*, const std::string& uin, std::uint16_t, std::uint8_t,
                                     const std::string&, const std::string& data,
                                     const std::string& ext) {
      Heard.push_back("Avatar " + uin + " " + ext);
      Pictures.push_back(data);
    };
  }
  bool WaitReady(int count) {
    return WaitUntil([&] { return Ready >= count; });
  }
  // The error lines heard so far that came from the extension service.
  int ServiceErrors() const {
    return static_cast<int>(std::count_if(Events.begin(), Events.end(), [](const auto& e) {
      return e.rfind("Error 0 Extension service: ", 0) == 0;
    }));
  }

  int Ready = 0;
  std::vector<std::string> Pictures;
};

class ExtServiceOverSockets : public ::testing::Test {
 protected:
  ExtServiceOverSockets() {
    server.SetServiceRedirect(ext.RedirectFunction());
    AddPeerAccount(server, kAlice);
    AddPeerAccount(server, kBob);
  }

  // The main session still carries messages both ways.
  void ExpectSessionRuns(AvatarPeer& alice, AvatarPeer& bob) {
    EXPECT_TRUE(alice.Client->LoggedIn());
    EXPECT_TRUE(server.IsOnline(kAlice));
    const std::size_t heard = alice.Heard.size();
    bob.Client->SendICQMessage(kAlice, "still there?");
    EXPECT_TRUE(WaitUntil([&] { return alice.Heard.size() > heard; })) << server.Log();
    EXPECT_EQ(alice.Heard.back(), "1002: still there?");
  }

  // Declared first: the messaging service's threads use it until they end.
  OscarExtServer ext;
  OscarServer server;
  TempDir dir;
};

TEST_F(ExtServiceOverSockets, AnUploadedAvatarIsFetchedByteIdenticalByAnotherAccount) {
  AvatarPeer bob(server, kBob);
  ASSERT_TRUE(bob.LogIn()) << server.Log();
  ASSERT_TRUE(bob.WaitReady(1)) << server.Log() << ext.Log();
  const std::string picture = Picture();
  WriteBytes(dir.File("me.gif"), picture);
  const std::uint16_t id = bob.Client->UploadAvatar(dir.File("me.gif"));
  ASSERT_NE(id, 0);
  // The item reaches the server-side list, the server asks for the picture,
  // the service takes it and confirms it with its hash.
  ASSERT_TRUE(WaitUntil([&] { return !bob.Heard.empty(); })) << server.Log() << ext.Log();
  const std::string hash = "UploadOk " + std::to_string(id) + " ";
  ASSERT_EQ(bob.Heard[0].substr(0, hash.size()), hash);
  EXPECT_EQ(ext.AvatarOf(kBob), picture);
  const std::vector<SsiItem> items = server.ServerList(kBob);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type, 20);
  EXPECT_EQ(items[0].id, id);

  AvatarPeer alice(server, kAlice);
  ASSERT_TRUE(alice.LogIn()) << server.Log();
  ASSERT_TRUE(alice.WaitReady(1)) << ext.Log();
  alice.Client->RequestAvatar("1002", 1, 1, bob.Heard[0].substr(hash.size()));
  ASSERT_TRUE(WaitUntil([&] { return !alice.Pictures.empty(); })) << ext.Log();
  EXPECT_EQ(alice.Heard, Names{"Avatar 1002 .gif"});
  EXPECT_EQ(alice.Pictures[0], picture);
  EXPECT_EQ(ext.ReadySessions(), 2);
}

TEST_F(ExtServiceOverSockets, ADeadServiceHostIsReportedAndTriedAgain) {
  AvatarPeer bob(server, kBob);
  ASSERT_TRUE(bob.LogIn());
  ext.SetRedirectAddress("127.0.0.1:" + std::to_string(FreeLoopbackPort()));
  AvatarPeer alice(server, kAlice);
  ASSERT_TRUE(alice.LogIn()) << server.Log();
  ASSERT_TRUE(WaitUntil([&] { return alice.ServiceErrors() > 0; })) << server.Log();
  ExpectSessionRuns(alice, bob);
  // Once the service is where the redirect says, a later try reaches it.
  ext.SetRedirectAddress(std::nullopt);
  EXPECT_TRUE(alice.WaitReady(1)) << server.Log() << ext.Log();
  EXPECT_FALSE(alice.Has("ConnectionFailed"));
}

TEST_F(ExtServiceOverSockets, ARefusedCookieIsReportedAndTriedAgain) {
  AvatarPeer bob(server, kBob);
  ASSERT_TRUE(bob.LogIn());
  ext.SetBadCookies(true);
  AvatarPeer alice(server, kAlice);
  ASSERT_TRUE(alice.LogIn()) << server.Log();
  // Waited for on the event loop: the client follows the redirect there.
  ASSERT_TRUE(WaitUntil([&] { return ext.Refused() >= 1; })) << ext.Log();
  ASSERT_TRUE(WaitUntil([&] { return alice.ServiceErrors() > 0; })) << ext.Log();
  EXPECT_TRUE(alice.Has(
      "Error 0 Extension service: the server closed the connection before the service was ready"));
  ExpectSessionRuns(alice, bob);
  ext.SetBadCookies(false);
  EXPECT_TRUE(alice.WaitReady(1)) << ext.Log();
  EXPECT_EQ(alice.Ready, 1);
}

TEST_F(ExtServiceOverSockets, AServiceHangingUpMidTransferIsReportedAndComesBack) {
  ext.SetAvatar(kBob, Picture());
  AvatarPeer bob(server, kBob);
  ASSERT_TRUE(bob.LogIn());
  AvatarPeer alice(server, kAlice);
  ASSERT_TRUE(alice.LogIn()) << server.Log();
  ASSERT_TRUE(alice.WaitReady(1)) << ext.Log();

  ext.SetOptions({.hangUpOnUpload = false, .hangUpOnRequest = true});
  alice.Client->RequestAvatar("1002", 1, 1, "00");
  ASSERT_TRUE(WaitUntil([&] { return alice.ServiceErrors() > 0; })) << ext.Log();
  EXPECT_TRUE(alice.Has("Error 0 Extension service: the server closed the connection"));
  EXPECT_TRUE(alice.Pictures.empty());
  ExpectSessionRuns(alice, bob);

  ext.SetOptions({});
  ASSERT_TRUE(alice.WaitReady(2)) << ext.Log();
  alice.Client->RequestAvatar("1002", 1, 1, "00");
  ASSERT_TRUE(WaitUntil([&] { return !alice.Pictures.empty(); })) << ext.Log();
  EXPECT_EQ(alice.Pictures[0], Picture());

  // An upload cut off the same way.
  ext.SetOptions({.hangUpOnUpload = true, .hangUpOnRequest = false});
  WriteBytes(dir.File("me.gif"), Picture());
  ASSERT_NE(alice.Client->UploadAvatar(dir.File("me.gif")), 0);
  ASSERT_TRUE(WaitUntil([&] { return alice.ServiceErrors() > 1; })) << ext.Log();
  EXPECT_FALSE(ext.AvatarOf(kAlice));
  ExpectSessionRuns(alice, bob);
}

}  // namespace
}  // namespace pelnor::testing
