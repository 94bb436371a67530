// Both ends of a file transfer against a raw peer that speaks the file packets
// as their layouts give them: what reaches the owner, and that every accepted
// transfer ends with exactly one completion or abort.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "direct_fixture.h"
#include "icq/direct/dc_recv_file.h"
#include "icq/direct/dc_send_file.h"
#include "support/file_receiver.h"
#include "support/peer_wire.h"
#include "support/temp_dir.h"

namespace {

using namespace pelnor::testing;

using Receiver = FileReceiver;
constexpr std::uint32_t kOwn = Receiver::kOwn;
constexpr std::uint32_t kRaw = Receiver::kRaw;
constexpr std::uint32_t kOwnCookie = Receiver::kOwnCookie;
constexpr std::uint32_t kRawCookie = Receiver::kRawCookie;
constexpr std::uint32_t kStart = Receiver::kStart;
constexpr std::uint32_t kBoundMs = Receiver::kBoundMs;

// "Отправитель файла не подключился: приём файла прерван, попросите отправить
// файл заново."
const std::string kNoSenderText =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xF4\xE0\xE9\xEB\xE0 \xED\xE5 "
    "\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF: \xEF\xF0\xE8\xB8\xEC \xF4\xE0\xE9\xEB\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
// "Отправитель файла замолчал: приём файла прерван, попросите отправить файл
// заново."
const std::string kSenderSilentText =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xF4\xE0\xE9\xEB\xE0 "
    "\xE7\xE0\xEC\xEE\xEB\xF7\xE0\xEB: \xEF\xF0\xE8\xB8\xEC \xF4\xE0\xE9\xEB\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
// "Отправитель закрыл соединение до конца файла: приём файла прерван,
// попросите отправить файл заново."
const std::string kSenderLeftText =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xE7\xE0\xEA\xF0\xFB\xEB "
    "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE4\xEE \xEA\xEE\xED\xF6\xE0 "
    "\xF4\xE0\xE9\xEB\xE0: \xEF\xF0\xE8\xB8\xEC \xF4\xE0\xE9\xEB\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
const char* const kPacketErrorText = "Can not estabilish direct connection due to Packet Error.";
const char* const kSecurityText = "Can not estabilish direct connection due to security issues.";

TEST(ReceiveFile, DataBeyondTheSizeEndsTheTransferAndNamesLoseTheirPath) {
  Receiver r;
  WirePeer raw(r.Port);
  bool closed = false;
  ASSERT_TRUE(RunScript([&] {
    if (!Receiver::UpToData(raw, 10, "..\\..\\..\\evil.txt")) return;
    raw.Write(PeerFrame(DataBody(4)) + PeerFrame(DataBody(20)));
    closed = raw.WaitClosed();
  }));
  EXPECT_TRUE(closed);
  ASSERT_TRUE(WaitUntil([&] { return r.side.M->SessionCount() == 0; }));
  EXPECT_EQ(r.Events, (std::vector<std::string>{"init", "start evil.txt 10", "data 4", "aborted"}));
  EXPECT_EQ(r.RawName, "..\\..\\..\\evil.txt");
  EXPECT_EQ(r.side.Errors, std::vector<std::string>{kPacketErrorText});
}

TEST(ReceiveFile, EveryAcceptedTransferEndsWithExactlyOneEvent) {
  enum class Sender { NeverConnects, LeavesAfterHandshake, SilentMidFile, Completes, OfferedAgain };
  struct Case {
    const char* name;
    Sender sender;
    std::vector<std::string> events;
    std::vector<std::string> errors;  // the reason the owner reads
  };
  const std::vector<Case> cases = {
      {"the sender never connects", Sender::NeverConnects, {"aborted"}, {kNoSenderText}},
      {"the sender leaves after the handshake",
       Sender::LeavesAfterHandshake,
       {"aborted"},
       {kSenderLeftText}},
      {"the sender goes silent in the file",
       Sender::SilentMidFile,
       {"init", "start f.bin 10", "data 4", "aborted"},
       {kSenderSilentText}},
      {"the file completes", Sender::Completes, {"init", "start f.bin 10", "data 10 last"}, {}},
      {"a second offer is accepted",
       Sender::OfferedAgain,
       {"init", "start f.bin 10", "data 4", "aborted"},
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Receiver r;
    std::optional<WirePeer> raw;
    if (test.sender != Sender::NeverConnects) {
      raw.emplace(r.Port);
      ASSERT_TRUE(RunScript([&] {
        if (test.sender == Sender::LeavesAfterHandshake) {
          Receiver::Handshake(*raw);
          return;
        }
        if (!Receiver::UpToData(*raw, 10)) return;
        raw->Write(PeerFrame(DataBody(test.sender == Sender::Completes ? 10 : 4)));
      }));
      if (test.sender != Sender::LeavesAfterHandshake) {
        ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= 3; }));
      }
    }
    switch (test.sender) {
      case Sender::LeavesAfterHandshake:
        raw.reset();
        break;
      case Sender::OfferedAgain:
        r.Accept();
        break;
      default:
        r.Expire();
        break;
    }
    ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= test.events.size(); }));
    // Nothing more follows, whatever the clock says (a second offer's own wait
    // is its own transfer).
    if (test.sender != Sender::OfferedAgain) r.Expire();
    ProcessPendingEvents();
    EXPECT_EQ(r.Events, test.events);
    EXPECT_EQ(r.side.Errors, test.errors);
    if (test.sender == Sender::NeverConnects) {
      // Its listener went with it.
      ASSERT_TRUE(WaitUntil([&] { return r.side.M->SessionCount() == 0; }));
      EXPECT_EQ(r.side.M->GetUser(kRaw)->RecvFileSession, nullptr);
    }
  }
}

// Two transfers expire on one tick; the first one's abort handler ends the
// second and runs the event loop (a modal notice, say) before returning: the
// second, already on the expiry's list, must still be alive when it is reached.
TEST(ReceiveFile, AnAbortHandlerEndingAnotherExpiringTransferIsSafe) {
  constexpr std::uint32_t kOther = 6006;
  Receiver r;
  icq::TicqDCM& m = *r.side.M;
  m.AddUser(kOther, kRawCookie, 4322, kLoopback, kLoopback);
  icq::TFTRequestRec request;
  request.UIN = kOther;
  std::uint16_t port = 0;
  ASSERT_TRUE(m.AddFileUser(kOther, port, &request));
  std::vector<std::uint32_t> aborted;
  m.OnFTAborted = [&](void*, std::uint32_t uin) {
    aborted.push_back(uin);
    if (uin != kRaw) return;
    m.DeleteUser(kOther);
    ProcessPendingEvents();
  };
  r.Expire();
  ProcessPendingEvents();
  // The owner's own end of the second transfer raises nothing.
  EXPECT_EQ(aborted, std::vector<std::uint32_t>{kRaw});
  EXPECT_EQ(m.SessionCount(), 0u);
}

// Whoever connects first and never passes the init cannot hold the transfer
// open by sending now and then: only a checked sender's frames put the bound off.
TEST(ReceiveFile, FramesBeforeTheSendersInitDoNotPutOffTheBound) {
  Receiver r;
  int frames = 0;
  r.side.M->OnPktDump = [&](void*, const void*, std::uint32_t, bool in, std::uint32_t) {
    if (in) ++frames;
  };
  WirePeer raw(r.Port);
  ASSERT_TRUE(raw.Write(PeerFrame(DataBody(2))));
  ASSERT_TRUE(WaitUntil([&] { return frames == 1; }));
  r.clock.SetTickMs(kStart + kBoundMs - 1000);
  ASSERT_TRUE(raw.Write(PeerFrame(DataBody(2))));
  ASSERT_TRUE(WaitUntil([&] { return frames == 2; }));
  r.clock.SetTickMs(kStart + kBoundMs + 1);
  r.side.M->OnIdleTimer();
  ProcessPendingEvents();
  EXPECT_EQ(r.Events, std::vector<std::string>{"aborted"});
}

// The sending side against a raw receiver: its init must hand our cookie back
// before any file is announced, and a resume part-way is refused, not answered
// with the file from its start.
TEST(SendFile, ARawReceiverMustPassTheChecksAndCannotResumePartWay) {
  TempDir dir;
  std::ofstream(dir.File("f.bin"), std::ios::binary) << std::string(3000, 'f');
  struct Case {
    const char* name;
    std::uint32_t cookie;
    std::uint32_t resumeAt;
    std::vector<std::string> errors;
    bool announced;  // the file init came
  };
  const std::vector<Case> cases = {
      {"the receiver's own cookie", kRawCookie, 0, {kSecurityText}, false},
      {"a resume at 1000", kOwnCookie, 1000, {icq::TicqDCSendFile::kTextResumeRefused}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DirectSide side(kOwn);
    side.M->SetOwnCookie(kOwnCookie);
    WireListener listener;
    side.M->AddUser(kRaw, kRawCookie, 4321, kLoopback, kLoopback);
    std::vector<std::string> events;
    side.M->OnSendFileFinish = [&](void*, std::uint32_t, const icq::TSendFileRec&, bool aborted) {
      events.push_back(aborted ? "aborted" : "finished");
    };
    side.M->OnSendFileData = [&](void*, std::uint32_t, void*, std::uint32_t& length, bool& last) {
      if (length == 0) return;
      events.push_back("data");
      length = 3000;
      last = true;
    };
    OfferOneFile(side, kRaw, dir.File("f.bin"), "f.bin", 3000, listener.Port());
    std::optional<std::string> announced;
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      auto raw = listener.Accept();
      if (!raw || !raw->ReadFrame()) return;
      PeerInitFields init;
      init.TargetUIN = kOwn;
      init.SenderUIN = kRaw;
      init.Port = init.PortAgain = listener.Port();
      init.Cookie = test.cookie;
      raw->Write(PeerFrame(PeerAckBody()) + PeerFrame(PeerInitBody(init)));
      if (test.cookie == kOwnCookie) {
        raw->ReadFrame();              // ack
        announced = raw->ReadFrame();  // file init
        raw->Write(PeerFrame(FileInitAckBody()));
        raw->ReadFrame();  // file start
        raw->Write(PeerFrame(FileInit2Body(0, test.resumeAt)));
      }
      closed = raw->WaitClosed();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(announced.has_value(), test.announced);
    ASSERT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
    EXPECT_EQ(side.Errors, test.errors);
    EXPECT_EQ(events, std::vector<std::string>{"aborted"});
  }
}

}  // namespace
