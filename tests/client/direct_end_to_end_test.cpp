// Two clients of one process, logged in to the test service and listing each
// other, talk directly: the connection opens from either side, messages go both
// ways, files of every awkward size arrive byte for byte in both directions, a
// refused offer starts nothing, a transfer cut short on either side frees both
// sessions and the next one works, and fifty transfers leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "icq/client/icq_client.h"
#include "icq/codec/peer_packets.h"
#include "icq/direct/base_dc.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/custom_socket.h"
#include "support/descriptors.h"
#include "support/event_loop.h"
#include "support/oscar_peer.h"
#include "support/oscar_server.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAnn = 200001;
constexpr std::uint32_t kBob = 200002;
// Generous bounds for sanitizer builds on a busy machine; a healthy run takes a
// fraction of them.
constexpr auto kLong = 180s;

const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!";  // "Привет, мир!"
const std::string kOtvet = "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9";  // "Здравствуй"

std::uint64_t Checksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash = (hash ^ static_cast<std::uint8_t>(buffer[i])) * 1099511628211ull;
    }
  }
  return hash;
}

void WriteRandomFile(const std::string& path, std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 16);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(chunk.size(), size - done);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(rng());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// One client with what it does with files: it reads the files it offers and
// writes those it accepts into its inbox, from the events alone.
struct FilePeer {
  FilePeer(const OscarServer& server, std::uint32_t uin, std::uint32_t other,
           std::filesystem::path inboxPath)
      : Peer(server, uin), Uin(uin), Other(other), Inbox(std::move(inboxPath)) {
    std::filesystem::create_directories(Inbox);
    icq::TICQClient& c = *Peer.Client;
    c.ContactList = {std::to_string(other)};
    c.OnDirectPacketAck = [this](void*, std::uint16_t id) { Acks.push_back(id); };
    c.OnFTRequest = [this](void*, const icq::TFTRequestRec& request) {
      Requests.push_back(request);
      if (!AnswerOffers) return;
      Answered.push_back(Peer.Client->FTResponse(request, Accept, Accept ? "" : "no, thanks"));
    };
    c.OnFTInit = [this](void*, std::uint32_t, std::uint32_t count, std::uint32_t total,
                        std::uint32_t, const std::string&) {
      Inits.push_back({count, total});
    };
    c.OnFTStart = [this](void*, const icq::TFTStartRec& start, const std::string& name,
                         std::uint32_t size, std::uint32_t) {
      Out = std::ofstream(Inbox / name, std::ios::binary | std::ios::trunc);
      Incoming.push_back(name);
      IncomingSize = size;
      IncomingGot = 0;
      Peer.Client->FTStartResponse(start);
    };
    c.OnFTFileData = [this](void*, std::uint32_t, const void* data, std::uint32_t length,
                            bool last) {
      Out.write(static_cast<const char*>(data), length);
      IncomingGot += length;
      ReceivedBytes += length;
      if (last) {
        Out.close();
        ++FilesReceived;
      }
      if (OnReceived) OnReceived();
    };
    c.OnFTAborted = [this](void*, std::uint32_t) {
      Out.close();
      ++ReceiveAborted;
    };
    c.OnSendFileStart = [this](void*, std::uint32_t, const icq::TSendFileRec& rec) {
      In = std::ifstream(rec.Files.at(rec.CurrentFile), std::ios::binary);
      Left = std::filesystem::file_size(rec.Files.at(rec.CurrentFile));
    };
    c.OnSendFileData = [this](void*, std::uint32_t, void* data, std::uint32_t& length, bool& last) {
      const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(length, Left));
      In.read(static_cast<char*>(data), want);
      length = static_cast<std::uint32_t>(In.gcount());
      Left -= length;
      SentBytes += length;
      last = Left == 0;
      if (OnSent) OnSent();
    };
    c.OnSendFileFinish = [this](void*, std::uint32_t, const icq::TSendFileRec&, bool aborted) {
      In.close();
      ++(aborted ? SendAborted : FilesSent);
    };
  }

  icq::TICQClient& Client() { return *Peer.Client; }
  icq::TDirectControl& Manager() { return *Peer.Client->DirectControl(); }
  // This client's record of the other, or null.
  icq::TDirectUser* OtherRecord() {
    return Peer.Client->DirectControl() ? Manager().GetUser(Other) : nullptr;
  }
  bool SendSessionGone() { return OtherRecord() && OtherRecord()->SendFileSession == nullptr; }
  bool RecvSessionGone() { return OtherRecord() && OtherRecord()->RecvFileSession == nullptr; }

  OscarPeer Peer;
  std::uint32_t Uin;
  std::uint32_t Other;
  std::filesystem::path Inbox;
  bool AnswerOffers = true;
  bool Accept = true;
  std::vector<std::uint16_t> Acks;
  std::vector<icq::TFTRequestRec> Requests;
  std::vector<bool> Answered;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Inits;
  std::vector<std::string> Incoming;
  std::uint32_t IncomingSize = 0;
  std::uint64_t IncomingGot = 0;
  std::uint64_t ReceivedBytes = 0;
  std::uint64_t SentBytes = 0;
  int FilesReceived = 0;
  int FilesSent = 0;
  int SendAborted = 0;
  int ReceiveAborted = 0;
  std::function<void()> OnReceived;
  std::function<void()> OnSent;
  std::ofstream Out;
  std::ifstream In;
  std::uintmax_t Left = 0;
};

class DirectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    AddPeerAccount(Server, kAnn);
    AddPeerAccount(Server, kBob);
    Ann = std::make_unique<FilePeer>(Server, kAnn, kBob, Dir.path() / "ann");
    Bob = std::make_unique<FilePeer>(Server, kBob, kAnn, Dir.path() / "bob");
    ASSERT_TRUE(Ann->Peer.LogIn()) << Server.Log();
    ASSERT_TRUE(Bob->Peer.LogIn()) << Server.Log();
    // Each learns the other's address from the service.
    ASSERT_TRUE(WaitUntil([&] { return Ann->OtherRecord() && Bob->OtherRecord(); }))
        << Server.Log();
    // With the other's own cookie, and the two drawn apart: the handshake must
    // not depend on both ends holding the same one.
    ASSERT_NE(Ann->Manager().MyInfo().Cookie, Bob->Manager().MyInfo().Cookie);
    ASSERT_EQ(Ann->OtherRecord()->Cookie, Bob->Manager().MyInfo().Cookie);
    ASSERT_EQ(Bob->OtherRecord()->Cookie, Ann->Manager().MyInfo().Cookie);
    // Both waits end as soon as they can; generous bounds keep a loaded machine
    // from failing a connection that is merely slow.
    for (FilePeer* peer : {Ann.get(), Bob.get()}) {
      peer->Manager().ConnectWait = std::chrono::seconds(5);
      peer->Manager().HandshakeWait = std::chrono::seconds(10);
    }
  }

  // Opens the connection from `from`'s side and waits until both ends have it.
  void Connect(FilePeer& from, FilePeer& to) {
    ASSERT_TRUE(from.Client().DirectConnectionEstabilished(to.Uin));
    ASSERT_TRUE(WaitUntil([&] { return to.OtherRecord() && to.OtherRecord()->Established; }));
  }

  // Sends the files and waits until every one has arrived and both sessions are
  // gone; then compares them byte for byte.
  void Transfer(FilePeer& from, FilePeer& to, const std::vector<std::string>& files,
                std::chrono::seconds bound = kLong) {
    const int sent = from.FilesSent;
    const int received = to.FilesReceived;
    std::string list;
    for (const std::string& f : files) list += f + "\r\n";
    ASSERT_NE(from.Client().SendFileDC(to.Uin, list, "holiday pictures"), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return from.FilesSent == sent + static_cast<int>(files.size()) &&
                 to.FilesReceived == received + static_cast<int>(files.size()) &&
                 from.SendSessionGone() && to.RecvSessionGone();
        },
        bound))
        << from.FilesSent << " sent, " << to.FilesReceived << " received";
    for (const std::string& f : files) {
      const std::string copy = (to.Inbox / std::filesystem::path(f).filename()).string();
      EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(f)) << f;
      EXPECT_EQ(Checksum(copy), Checksum(f)) << f;
    }
  }

  std::vector<std::string> MakeFiles(const std::string& prefix,
                                     const std::vector<std::size_t>& sizes) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      files.push_back(
          Dir.File(prefix + std::to_string(i) + "_" + std::to_string(sizes[i]) + ".bin"));
      WriteRandomFile(files.back(), sizes[i], static_cast<unsigned>(sizes[i] * 7 + i));
    }
    return files;
  }

  TempDir Dir;
  OscarServer Server;
  std::unique_ptr<FilePeer> Ann;
  std::unique_ptr<FilePeer> Bob;
};

TEST_F(DirectEndToEnd, ConnectionOpensFromEitherSideAndCyrillicGoesBothWays) {
  Connect(*Ann, *Bob);
  const std::uint16_t toBob = Ann->Client().SendMessageDirect(kBob, kPrivet, false);
  ASSERT_NE(toBob, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Bob->Peer.Heard.empty() && !Ann->Acks.empty(); }));
  EXPECT_EQ(Bob->Peer.Heard, std::vector<std::string>{std::to_string(kAnn) + ": " + kPrivet});
  EXPECT_EQ(Ann->Acks, std::vector<std::uint16_t>{toBob});

  const std::uint16_t toAnn = Bob->Client().SendMessageDirect(kAnn, kOtvet, false);
  ASSERT_NE(toAnn, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Ann->Peer.Heard.empty() && !Bob->Acks.empty(); }));
  EXPECT_EQ(Ann->Peer.Heard, std::vector<std::string>{std::to_string(kBob) + ": " + kOtvet});
  EXPECT_EQ(Bob->Acks, std::vector<std::uint16_t>{toAnn});
  // Nothing went through the service.
  EXPECT_TRUE(Server.Messages().empty());

  // Dropped, then opened from the other side.
  Bob->Manager().DeleteDC(Bob->OtherRecord()->NormalSession);
  ASSERT_TRUE(WaitUntil([&] { return !Ann->OtherRecord()->Established; }));
  Connect(*Bob, *Ann);
  ASSERT_NE(Bob->Client().SendMessageDirect(kAnn, kPrivet, false), 0);
  ASSERT_NE(Ann->Client().SendMessageDirect(kBob, kOtvet, false), 0);
  ASSERT_TRUE(
      WaitUntil([&] { return Ann->Peer.Heard.size() == 2 && Bob->Peer.Heard.size() == 2; }));
  EXPECT_EQ(Ann->Peer.Heard.back(), std::to_string(kBob) + ": " + kPrivet);
  EXPECT_EQ(Bob->Peer.Heard.back(), std::to_string(kAnn) + ": " + kOtvet);
}

// The longest texts one direct packet holds arrive whole; one character more
// is refused, not cut.
TEST_F(DirectEndToEnd, TheLongestDirectTextsArriveWholeAndOneMoreIsRefused) {
  // A packet's body is 8192 bytes at most; around the text: channel 1, check 4,
  // command 2, header length 2, sequence 2, reserved 12, type 1, flags 1,
  // status 2, priority 2, the text's length 2 and its zero 1, colours 8.
  constexpr std::size_t kPlain = 8192 - 40;
  // Rich text adds its marker after the colours: a 4-byte length and a
  // 38-character GUID.
  constexpr std::size_t kRich = kPlain - 4 - 38;
  static_assert(kPlain == 8152 && kRich == 8110);
  Connect(*Ann, *Bob);
  const std::string plain(kPlain, 'p'), rich(kRich, 'r');
  EXPECT_EQ(Ann->Client().SendMessageDirect(kBob, plain + "p", false), 0);
  EXPECT_EQ(Ann->Client().SendMessageDirect(kBob, rich + "r", true), 0);
  const std::uint16_t first = Ann->Client().SendMessageDirect(kBob, plain, false);
  const std::uint16_t second = Ann->Client().SendMessageDirect(kBob, rich, true);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASSERT_TRUE(WaitUntil([&] { return Bob->Peer.Heard.size() >= 2 && Ann->Acks.size() >= 2; }));
  const std::string from = std::to_string(kAnn) + ": ";
  EXPECT_EQ(Bob->Peer.Heard, (std::vector<std::string>{from + plain, from + rich}));
  EXPECT_EQ(Ann->Acks, (std::vector<std::uint16_t>{first, second}));
}

TEST_F(DirectEndToEnd, ContactsAndContactRequestsGoDirectly) {
  std::vector<std::string> heard;
  Bob->Client().OnContactListRecv = [&](void*, const std::string& uin,
                                        const icq::TStringList& list) {
    heard.push_back(uin + " sent " + std::to_string(list.size()) + " " + list.front());
  };
  Bob->Client().OnContactListRequest = [&](void*, const std::string& uin,
                                           const std::string& reason) {
    heard.push_back(uin + " asks: " + reason);
  };
  Connect(*Ann, *Bob);
  const std::uint16_t contacts =
      Ann->Client().SendContactsDC(kBob, {"300001=\xC0\xED\xFF", "300002=Bo"});
  const std::uint16_t request = Ann->Client().RequestContactsDC(kBob, "\xE4\xE0\xE9");
  ASSERT_NE(contacts, 0);
  ASSERT_NE(request, 0);
  EXPECT_NE(contacts, request);
  ASSERT_TRUE(WaitUntil([&] { return heard.size() == 2 && Ann->Acks.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{std::to_string(kAnn) + " sent 2 300001=\xC0\xED\xFF",
                                             std::to_string(kAnn) + " asks: \xE4\xE0\xE9"}));
  EXPECT_EQ(Ann->Acks, (std::vector<std::uint16_t>{contacts, request}));

  // An away-message request (type 0xE8, flags 3) gets the away text as its one
  // answer. No operation sends one directly: it is made from a plain message.
  Bob->Client().AutoAwayMessage = "\xCE\xF2\xEE\xF8\xB8\xEB";  // "Отошёл"
  std::string answers;
  Ann->Client().OnPktDirectParse = [&](void*, const void* buffer, std::uint32_t length,
                                       bool incoming, std::uint32_t) {
    if (incoming) answers.append(static_cast<const char*>(buffer), length);
  };
  icq::TRawPkt away;
  std::uint16_t seq = 900;
  icq::CreatePEER_MSG(away, "", false, seq);
  ASSERT_TRUE(icq::DecryptPak(away.Bytes.data(), away.Pos, 8));
  away.Bytes[23] = 0xE8;
  away.Bytes[24] = 0x03;
  icq::EncryptPak(away.Bytes.data(), away.Pos, 8);
  ASSERT_TRUE(Ann->Manager().SendData(kBob, away));
  // A message behind it: its acknowledgement comes after any answer to the request.
  const std::uint16_t fence = Ann->Client().SendMessageDirect(kBob, "after", false);
  ASSERT_TRUE(WaitUntil([&] { return Ann->Acks.size() >= 4; }));
  EXPECT_EQ(Ann->Acks, (std::vector<std::uint16_t>{contacts, request, 900, fence}));
  EXPECT_NE(answers.find("\xCE\xF2\xEE\xF8\xB8\xEB"), std::string::npos);
}

TEST_F(DirectEndToEnd, FilesOfEveryAwkwardSizeArriveWholeInBothDirections) {
  Connect(*Ann, *Bob);
  const std::vector<std::size_t> sizes = {0, 1, 8192, 20 * 1024 * 1024};
  Transfer(*Ann, *Bob, MakeFiles("a", sizes));
  ASSERT_EQ(Bob->Requests.size(), 1u);
  EXPECT_EQ(Bob->Requests[0].ReqType, 0);
  EXPECT_EQ(Bob->Requests[0].Description, "holiday pictures");
  EXPECT_EQ(
      Bob->Inits,
      (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 20 * 1024 * 1024 + 8192 + 1}}));
  EXPECT_EQ(Ann->SendAborted + Bob->ReceiveAborted, 0);
  Transfer(*Bob, *Ann, MakeFiles("b", sizes));
  EXPECT_EQ(Bob->SendAborted + Ann->ReceiveAborted, 0);
}

TEST_F(DirectEndToEnd, ARefusedOfferStartsNothing) {
  Connect(*Ann, *Bob);
  Bob->Accept = false;
  const int sessions = icq::TicqBaseDC::LiveCount();
  const std::vector<std::string> files = MakeFiles("r", {5000});
  const std::uint16_t offer = Ann->Client().SendFileDC(kBob, files[0], "a picture");
  ASSERT_NE(offer, 0);
  // A message behind the offer: its acknowledgement comes after every answer to
  // the offer, and after a transfer that a wrong acceptance would have started.
  const std::uint16_t fence = Ann->Client().SendMessageDirect(kBob, "after", false);
  ASSERT_TRUE(WaitUntil([&] { return Ann->Acks.size() >= 2; }));
  // The refusal is the offer's only answer.
  EXPECT_EQ(Ann->Acks, (std::vector<std::uint16_t>{offer, fence}));
  EXPECT_EQ(Bob->Answered, std::vector<bool>{true});
  EXPECT_EQ(Ann->SentBytes, 0u);
  EXPECT_TRUE(Bob->Inits.empty());
  EXPECT_EQ(Bob->OtherRecord()->RecvFileSession, nullptr);
  EXPECT_EQ(Ann->OtherRecord()->SendFileSession, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return icq::TicqBaseDC::LiveCount() <= sessions; }));

  // Accepting the next one works as ever.
  Bob->Accept = true;
  Transfer(*Ann, *Bob, MakeFiles("s", {3000}));
}

TEST_F(DirectEndToEnd, CuttingATransferShortOnEitherSideFreesBothSessions) {
  Connect(*Ann, *Bob);
  const std::vector<std::string> big = MakeFiles("big", {20 * 1024 * 1024});
  struct Side {
    const char* name;
    bool senderStops;
  };
  for (const Side side : {Side{"the sender stops", true}, Side{"the receiver stops", false}}) {
    SCOPED_TRACE(side.name);
    const int sendAborted = Ann->SendAborted;
    const int receiveAborted = Bob->ReceiveAborted;
    const int filesSent = Ann->FilesSent;
    bool stopped = false;
    auto stop = [&] {
      if (stopped || Bob->IncomingGot < 1024 * 1024) return;
      stopped = true;
      if (side.senderStops) {
        Ann->Client().SendFileCancel(kBob);
      } else {
        EXPECT_TRUE(Bob->Client().FTCancel(kAnn));
        Bob->Out.close();  // its own stop: no event tells the owner
      }
    };
    Bob->OnReceived = stop;
    ASSERT_NE(Ann->Client().SendFileDC(kBob, big[0], "big"), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return stopped && Ann->SendAborted == sendAborted + 1 && Ann->SendSessionGone() &&
                 Bob->RecvSessionGone();
        },
        kLong));
    Bob->OnReceived = nullptr;
    EXPECT_LT(Bob->IncomingGot, 20u * 1024 * 1024);
    // The receiver hears of it when the sender cut it; its own stop raises nothing.
    EXPECT_TRUE(WaitUntil(
        [&] { return Bob->ReceiveAborted == receiveAborted + (side.senderStops ? 1 : 0); }));
    EXPECT_EQ(Ann->FilesSent, filesSent);

    // The manager is ready for the next transfer.
    Transfer(*Ann, *Bob, MakeFiles(side.senderStops ? "n" : "m", {1, 70000}));
  }
}

// A sender whose owner supplies no data cannot send the file: the transfer ends
// on both sides instead of going round with empty pieces.
TEST_F(DirectEndToEnd, ASenderWithoutADataSourceEndsTheTransfer) {
  Connect(*Ann, *Bob);
  Ann->Client().OnSendFileData = nullptr;
  ASSERT_NE(Ann->Client().SendFileDC(kBob, MakeFiles("e", {9000})[0], "no source"), 0);
  ASSERT_TRUE(WaitUntil([&] {
    return Ann->SendAborted == 1 && Bob->ReceiveAborted == 1 && Ann->SendSessionGone() &&
           Bob->RecvSessionGone();
  }));
  EXPECT_EQ(Bob->ReceivedBytes, 0u);
}

TEST_F(DirectEndToEnd, FiftyTransfersLeaveNoThreadsDescriptorsOrSessionsBehind) {
  Connect(*Ann, *Bob);
  const std::vector<std::string> files = MakeFiles("f", {2500, 0});
  Transfer(*Ann, *Bob, files);  // anything made once and kept is made by now
  // What lives on between transfers: each client's server connection and the
  // two ends of the direct one, each on a socket worker of its own. The first
  // transfer's workers end after its sessions are gone.
  const int threads = 4;
  const int sessions = 2;
  ASSERT_TRUE(WaitUntil([&] {
    return icq::SocketThreadCount() == threads && icq::TicqBaseDC::LiveCount() == sessions;
  })) << icq::SocketThreadCount() << " socket threads, " << icq::TicqBaseDC::LiveCount()
      << " sessions";
  const int descriptors = OpenDescriptors();
  const auto settled = [&] {
    return WaitUntil([&] {
      return icq::SocketThreadCount() <= threads && OpenDescriptors() <= descriptors &&
             icq::TicqBaseDC::LiveCount() <= sessions;
    });
  };
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      Transfer(*Ann, *Bob, {files[0]});
    } else {
      Transfer(*Bob, *Ann, {files[0], files[1]});
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(settled())
      << icq::SocketThreadCount() << " socket threads (" << threads << " before), "
      << OpenDescriptors() << " descriptors (" << descriptors << "), "
      << icq::TicqBaseDC::LiveCount() << " sessions (" << sessions << ")";
}

}  // namespace
}  // namespace pelnor::testing
