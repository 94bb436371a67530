// A contact's presence over real sockets against the test OSCAR service: each
// change another account makes (online, away, a Cyrillic status note with its
// mood, an x-status, back online, offline) reaches the events with every field
// of the online information.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <ctime>

#include "icq/codec/conversions.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/server_socket.h"
#include "support/fake_flap_connection.h"
#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint32_t kAlice = 1001;
constexpr std::uint32_t kBob = 1002;
const std::string kTea = "\xCF\xFC\xFE \xF7\xE0\xE9";  // "Пью чай" in Windows-1251
// The avatar item of Bob's server-side list: TLV 0xD5 01 10 and the MD5.
const std::string kAvatarHash = "00112233445566778899aabbccddeeff";
// The nine capabilities every client announces until it is masked as another one.
const std::string kBaseCaps =
    "09 46 13 4d 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 00 00 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 13 49 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 13 43 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 13 44 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 13 4e 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "09 46 13 4c 4c 7f 11 d1 82 22 44 45 53 54 00 00 "
    "56 3f c8 09 0b 6f 41 bd 9f 79 42 26 09 df a2 f3 "
    "1a 09 3c 6c d7 fd 4e c5 9d 51 a6 47 4e 34 f5 a0";

std::string Dotted(std::uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

// What OnOnlineInfo reported, field by field.
struct Info {
  std::string uin;
  std::uint16_t port = 0;
  std::string internalIp, externalIp;
  icq::TDateTime onlineTime = 0;
  std::uint16_t idle = 0;
  std::uint32_t icqVersion = 0, mirandaVersion = 0;
  std::uint8_t protoVer = 0;
  std::string caps;
  std::uint16_t avatarId = 0;
  std::uint8_t avatarFlags = 0;
  std::string avatarHash;
  bool xSet = false;
  std::uint8_t mood = 0;
  std::string note;
};

struct WatchingPeer : OscarPeer {
  WatchingPeer(OscarServer& server, std::uint32_t account) : OscarPeer(server, account) {
    Client->OnStatusChange = [this](void*, const std::string& uin, std::uint32_t status) {
      Heard.push_back("Status " + uin + " " + std::to_string(status));
    };
    Client->OnOnlineInfo = [this](void*, const std::string& uin, std::uint16_t port,
                                  const std::string& internal, const std::string& external,
                                  icq::TDateTime time, std::uint16_t idle, std::uint32_t version,
                                  std::uint32_t miranda, std::uint8_t proto,
                                  const std::string& caps, std::uint16_t avatarId,
                                  std::uint8_t avatarFlags, const std::string& hash, bool xSet,
                                  std::uint8_t mood, const std::string& note) {
      Heard.push_back("Info " + uin);
      Infos.push_back({uin, port, internal, external, time, idle, version, miranda, proto, caps,
                       avatarId, avatarFlags, hash, xSet, mood, note});
    };
    Client->OnUserOffline = [this](void*, const std::string& uin) {
      Heard.push_back("Offline " + uin);
    };
  }
  // Waits for `count` more lines; they are taken.
  Names Take(std::size_t count) {
    WaitUntil([&] { return Heard.size() >= count; });
    Names out;
    out.swap(Heard);
    return out;
  }
  Info LastInfo() const { return Infos.empty() ? Info{} : Infos.back(); }

  std::vector<Info> Infos;
};

TEST(PresenceOverSockets, AContactsChangesReachEveryFieldOfTheOnlineInformation) {
  OscarServer server;
  AddPeerAccount(server, kAlice);
  AddPeerAccount(server, kBob);
  SsiItem avatar;
  avatar.name = "1";
  avatar.id = 0x1234;
  avatar.type = 20;
  avatar.data = std::string("\x00\xD5\x00\x12\x01\x10"
                            "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF",
                            22);
  server.SetServerList(kBob, {avatar});

  WatchingPeer alice(server, kAlice);
  alice.Client->ContactList = {std::to_string(kBob)};
  ASSERT_TRUE(alice.LogIn()) << server.Log();
  ASSERT_TRUE(server.WaitOnline(kAlice));
  OscarPeer bob(server, kBob);
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_TRUE(bob.LogIn()) << server.Log();

  // Online: the address and port Bob announced, the server's view of him, the
  // time he came, his capabilities and the avatar of his list; no mood.
  ASSERT_EQ(alice.Take(2), (Names{"Status 1002 0", "Info 1002"})) << server.Log();
  // The service stamps the time when it tells Alice, which may be after Bob's
  // login has returned.
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  Info info = alice.LastInfo();
  ASSERT_NE(bob.Client->DirectControl(), nullptr);
  EXPECT_EQ(info.port, bob.Client->DirectControl()->ListenPort());
  const std::uint32_t local = icq::GetLocalIP();
  EXPECT_EQ(info.internalIp, local == 0xFFFFFFFFu ? "0.0.0.0" : Dotted(ntohl(local)));
  EXPECT_EQ(info.externalIp, "127.0.0.1");
  EXPECT_GE(info.onlineTime, icq::UnixDateTimeToDateTime(before) - 1e-9);
  EXPECT_LE(info.onlineTime, icq::UnixDateTimeToDateTime(after) + 1e-9);
  EXPECT_EQ(info.idle, 0);
  // Bob's info update times: 0 while nothing masks his client.
  EXPECT_EQ(info.icqVersion, 0u);
  EXPECT_EQ(info.mirandaVersion, 0u);
  EXPECT_EQ(info.protoVer, 11);
  EXPECT_EQ(HexOf(info.caps), kBaseCaps);
  EXPECT_EQ(info.avatarId, 1);
  EXPECT_EQ(info.avatarFlags, 1);
  EXPECT_EQ(info.avatarHash, kAvatarHash);
  EXPECT_FALSE(info.xSet);
  EXPECT_EQ(info.mood, 255);
  EXPECT_EQ(info.note, "");
  // Alice's manager may now open a direct connection to Bob.
  ASSERT_NE(alice.Client->DirectControl(), nullptr);
  EXPECT_NE(alice.Client->DirectControl()->GetUser(kBob), nullptr);

  // Away: idle from then on.
  bob.Client->SetMyStatus(icq::S_AWAY);
  ASSERT_EQ(alice.Take(2), (Names{"Status 1002 1", "Info 1002"}));
  EXPECT_EQ(alice.LastInfo().idle, 1);

  // A Cyrillic note with a mood; the status stays.
  bob.Client->SetNewXStatusByICQMoodNum(23, kTea);
  ASSERT_EQ(alice.Take(2), (Names{"Status 1002 1", "Info 1002"}));
  info = alice.LastInfo();
  EXPECT_EQ(info.note, kTea);
  EXPECT_TRUE(info.xSet);
  EXPECT_EQ(info.mood, 23);
  EXPECT_EQ(info.avatarHash, kAvatarHash);

  // An x-status: its capability after the others.
  bob.Client->SetXStatus(5);
  ASSERT_EQ(alice.Take(2), (Names{"Status 1002 1", "Info 1002"}));
  const std::string beer = "8c 50 db ae 81 ed 47 86 ac ca 16 cc 32 13 c7 b7";
  EXPECT_EQ(HexOf(alice.LastInfo().caps), kBaseCaps + " " + beer);
  EXPECT_EQ(alice.LastInfo().note, kTea);

  // Back online: no longer idle.
  bob.Client->SetMyStatus(icq::S_ONLINE);
  ASSERT_EQ(alice.Take(2), (Names{"Status 1002 0", "Info 1002"}));
  EXPECT_EQ(alice.LastInfo().idle, 0);

  bob.Client->LogOff();
  EXPECT_EQ(alice.Take(1), Names{"Offline 1002"}) << server.Log();
  EXPECT_FALSE(alice.Has("ConnectionFailed"));
}

}  // namespace
}  // namespace pelnor::testing
