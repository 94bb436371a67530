// File transfers between two managers on loopback, with owners that read the
// files from disk and gather what arrives, as the client does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "direct_fixture.h"
#include "icq/codec/peer_packets.h"
#include "icq/codec/port_range.h"
#include "icq/direct/dc_recv_file.h"
#include "icq/direct/dc_send_file.h"
#include "icq/net/server_socket.h"
#include "support/temp_dir.h"

namespace {

using namespace pelnor::testing;

// Seeds a mt19937 so the same seed always gives the same bytes. Each draw keeps only its low byte,
// so zero and high bytes occur as well.
std::string Contents(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The owner of one manager's transfers: sends files from disk, keeps what it
// receives, and writes down the events.
struct FileOwner {
  // Every callback captures this, so the owner must outlive anything the manager may still raise.
  // A second FileOwner on the same side replaces these callbacks, as the abort test does for its
  // follow-up transfer.
  explicit FileOwner(DirectSide& side) : Side(side) {
    icq::TicqDCM& m = *side.M;
    m.OnSendFileStart = [this](void*, std::uint32_t, const icq::TSendFileRec& rec) {
      Events.push_back("send start " + rec.FileName);
      // Each file of a multi-file offer gets its own start, so the stream is reopened on the
      // record's current file.
      Reading = std::make_unique<std::ifstream>(rec.Files[rec.CurrentFile], std::ios::binary);
    };
    m.OnSendFileData = [this](void*, std::uint32_t peer, void* data, std::uint32_t& length,
                              bool& last) {
      if (length == 0) return;  // the finishing call
      // Reads at most the asked length into the manager's buffer and hands back the count actually
      // read. For the empty file this is 0 bytes with last set on the first call, since peek
      // already hits end of file.
      Reading->read(static_cast<char*>(data), length);
      length = static_cast<std::uint32_t>(Reading->gcount());
      last = Reading->peek() == std::char_traits<char>::eof();
      // Pieces starts at 0 and only grows, so the default StopAfterPieces of -1 never matches.
      // With 3, the sender stops from inside its own third data call.
      if (++Pieces == StopAfterPieces) Side.M->StopFileSending(peer);
      // Sampled on every piece, so PeakQueued ends as the largest queue the send session reported
      // while it existed.
      if (const icq::TDirectUser* user = Side.M->GetUser(peer)) {
        if (const auto* session = dynamic_cast<icq::TicqDCSendFile*>(user->SendFileSession)) {
          PeakQueued = std::max(PeakQueued, session->PeakQueued);
        }
      }
    };
    m.OnSendFileFinish = [this](void*, std::uint32_t, const icq::TSendFileRec& rec, bool aborted) {
      Events.push_back((aborted ? "send aborted " : "send finish ") + rec.FileName);
      // Dropping the stream after every file, whether finished or aborted, leaves the next start
      // free to open its own.
      Reading.reset();
    };
    m.OnFTInit = [this](void*, std::uint32_t, std::uint32_t count, std::uint32_t total,
                        std::uint32_t, const std::string& nick) {
      // Events read like "init 4 3153938 nick": the file count, the total size and the nick.
      Events.push_back("init " + std::to_string(count) + " " + std::to_string(total) + " " + nick);
    };
    m.OnFTStart = [this](void*, const icq::TFTStartRec& start, const std::string& name,
                         std::uint32_t size, std::uint32_t speed) {
      Events.push_back("start " + name + " " + std::to_string(size));
      // The entry is added before the decision to accept, so a declined file still shows in
      // Received with empty contents.
      Received.emplace_back(name, std::string());
      if (Decline) return;
      // Accepting is an explicit reply: a PEER_FILE_INIT2 built from the start's Reserved value
      // and the offered speed, sent over the file connection to the start's UIN.
      icq::TRawPkt ready;
      icq::CreatePEER_FILE_INIT2(ready, start.Reserved, 0, speed);
      Side.M->SendDataFile(start.UIN, ready);
    };
    m.OnFTFileData = [this](void*, std::uint32_t peer, const void* data, std::uint32_t length,
                            bool last) {
      // Appends to the last started entry. This relies on one file's data arriving after its start
      // and before the next start.
      Received.back().second.append(static_cast<const char*>(data), length);
      if (last) Events.push_back("got " + Received.back().first);
      if (++Pieces == StopAfterPieces) {
        // Resetting the manager inside its own callback frees it while the receive session is on
        // the stack. From here Side.M is null and must not be used.
        if (FreeManagerToStop) {
          Side.M.reset();
        } else {
          Side.M->StopFileReceiving(peer);
        }
      }
    };
    m.OnFTAborted = [this](void*, std::uint32_t) { Events.push_back("receive aborted"); };
  }

  bool Saw(const std::string& event) const {
    return std::find(Events.begin(), Events.end(), event) != Events.end();
  }

  DirectSide& Side;
  std::vector<std::string> Events;
  std::vector<std::pair<std::string, std::string>> Received;
  std::unique_ptr<std::ifstream> Reading;
  int Pieces = 0;
  std::size_t PeakQueued = 0;  // the send session's, as last seen
  // The piece number at which this owner stops the transfer; -1 means never.
  int StopAfterPieces = -1;
  bool FreeManagerToStop = false;
  bool Decline = false;
};

// Offers `files` from `from` to `to` and has `to` accept.
void Offer(DirectSide& from, DirectSide& to, const std::vector<std::string>& files,
           const std::string& nick = "nick") {
  // Filled as the client fills it. The name, folder and size come from the first file, the total
  // comes from every file, and the port comes from FindBindPort.
  icq::TSendFileRec rec;
  rec.UIN = to.Uin;
  rec.Files = files;
  rec.FileCount = static_cast<std::uint32_t>(files.size());
  const std::filesystem::path first(files.front());
  rec.FileName = first.filename().string();
  rec.FilePath = first.parent_path().string();
  rec.FileSize = static_cast<std::uint32_t>(std::filesystem::file_size(first));
  for (const std::string& file : files) {
    rec.TotalSize += static_cast<std::uint32_t>(std::filesystem::file_size(file));
  }
  rec.Nick = nick;
  rec.Port = icq::FindBindPort();
  from.M->SetFileRecord(to.Uin, rec);
  std::uint16_t port = 0;
  icq::TFTRequestRec request;
  request.UIN = from.Uin;
  request.FileName = rec.FileName;
  request.FileSize = rec.FileSize;
  // The accepting side reports in port where it listens, and the sender then connects there
  // through AddSendFileUser. A failed ASSERT leaves only this helper, so the calling test goes on
  // and fails at its wait.
  ASSERT_TRUE(to.M->AddFileUser(from.Uin, port, &request));
  ASSERT_NE(port, 0);
  std::uint16_t seq = 1;
  from.M->AddSendFileUser(to.Uin, port, seq);
}

// A freed manager, with M null, counts as having no sessions. The case that frees the receiver
// relies on this.
bool NoSessions(const DirectSide& a, const DirectSide& b) {
  return (!a.M || a.M->SessionCount() == 0) && (!b.M || b.M->SessionCount() == 0);
}

// Covers an empty file, one byte, an exact 8192-byte block and a large file with an odd remainder.
// Each must arrive byte for byte, in order, in both directions.
TEST(FileTransfer, FilesArriveByteIdenticalInBothDirections) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"empty.bin", 0}, {"one.bin", 1}, {"page.bin", 8192}, {"big.bin", 3 * 1024 * 1024 + 17}};
  std::vector<std::string> files;
  std::map<std::string, std::string> written;
  // A distinct seed per file keeps the contents distinct, so a file delivered under the wrong name
  // would not compare equal.
  unsigned seed = 1;
  for (const auto& [name, size] : sizes) {
    written[name] = Contents(size, seed++);
    std::ofstream(dir.File(name), std::ios::binary) << written[name];
    files.push_back(dir.File(name));
  }
  // 0 + 1 + 8192 + 3145745 = 3153938, the total the receiver's init event must show.
  std::uint32_t total = 0;
  for (const auto& [name, size] : sizes) total += static_cast<std::uint32_t>(size);

  // Fresh managers for each direction, so nothing from the first run carries into the second.
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "first sends" : "second sends");
    DirectSide first(1001);
    DirectSide second(2002);
    Introduce(first, second);
    DirectSide& sending = forward ? first : second;
    DirectSide& receiving = forward ? second : first;
    FileOwner sender(sending);
    FileOwner receiver(receiving);
    Offer(sending, receiving, files);
    // The last file's finish comes first. The wait for both managers to drop their sessions then
    // ensures the checks below see a completed transfer.
    ASSERT_TRUE(WaitUntil([&] { return sender.Saw("send finish big.bin"); }));
    ASSERT_TRUE(WaitUntil([&] { return NoSessions(sending, receiving); }));

    ASSERT_EQ(receiver.Received.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(receiver.Received[i].first, sizes[i].first);
      // EXPECT_TRUE on == keeps a mismatch of megabyte strings from being printed in full.
      EXPECT_TRUE(receiver.Received[i].second == written[sizes[i].first]) << sizes[i].first;
    }
    std::vector<std::string> expectedSender;
    for (const auto& [name, size] : sizes) {
      expectedSender.push_back("send start " + name);
      expectedSender.push_back("send finish " + name);
    }
    EXPECT_EQ(sender.Events, expectedSender);
    std::vector<std::string> expectedReceiver = {"init 4 " + std::to_string(total) + " nick"};
    for (const auto& [name, size] : sizes) {
      expectedReceiver.push_back("start " + name + " " + std::to_string(size));
      expectedReceiver.push_back("got " + name);
    }
    EXPECT_EQ(receiver.Events, expectedReceiver);
    EXPECT_TRUE(first.Errors.empty());
    EXPECT_TRUE(second.Errors.empty());
    // The sender never held more than a few packets of the file.
    EXPECT_GT(sender.PeakQueued, 0u);
    // The bound allows the high-water mark plus two more full packets. Each of those is a maximal
    // body plus 2 bytes of framing.
    EXPECT_LE(sender.PeakQueued, icq::TicqDCSendFile::kSendHighWater + 2 * (icq::kPeerMaxBody + 2));
  }
}

// An owner with no data ready answers 0 bytes without the last-packet flag: each
// such answer goes out as one empty packet, and the next ask waits a moment
// instead of following at once (which filled the queue with thousands of empty
// packets before the receiver had seen any).
TEST(FileTransfer, OwnerWithNothingReadyIsAskedAgainLaterNotAtOnce) {
  TempDir dir;
  const std::string contents = Contents(100000, 5);
  std::ofstream(dir.File("late.bin"), std::ios::binary) << contents;
  DirectSide a(1001);
  DirectSide b(2002);
  Introduce(a, b);
  FileOwner sender(a);
  FileOwner receiver(b);
  constexpr int kEmpty = 20;
  int emptyAnswers = 0;
  int emptyArrived = 0;
  int arrivedAtSwitch = -1;
  // The wrappers copy the owners' callbacks and call through to them, so they must be installed
  // after the FileOwners exist.
  const icq::TOnFTFileData keep = b.M->OnFTFileData;
  b.M->OnFTFileData = [&, keep](void* from, std::uint32_t peer, const void* data,
                                std::uint32_t length, bool last) {
    // Counts empty packets as they reach the receiver's owner. The sender's wrapper decides from
    // this count when to stop answering empty.
    if (length == 0) ++emptyArrived;
    keep(from, peer, data, length, last);
  };
  const icq::TOnSendFileData supply = a.M->OnSendFileData;
  a.M->OnSendFileData = [&, supply](void* from, std::uint32_t peer, void* data,
                                    std::uint32_t& length, bool& last) {
    // Answers empty only to real requests, and only until kEmpty empty packets have arrived. A
    // length of 0 is the finishing call and is passed through.
    if (length != 0 && emptyArrived < kEmpty) {
      ++emptyAnswers;
      length = 0;
      return;
    }
    // Fixed once, at the first real answer. The gap between emptyAnswers and this count is how
    // many empties were still in flight.
    if (arrivedAtSwitch < 0) arrivedAtSwitch = emptyArrived;
    supply(from, peer, data, length, last);
  };
  Offer(a, b, {dir.File("late.bin")});
  ASSERT_TRUE(WaitUntil([&] { return sender.Saw("send finish late.bin"); }));
  ASSERT_TRUE(WaitUntil([&] { return receiver.Saw("got late.bin"); }));
  EXPECT_TRUE(receiver.Received.at(0).second == contents);
  // Every empty answer went out, one packet each...
  EXPECT_EQ(emptyArrived, emptyAnswers);
  // ...and when data came, few of them were still on their way.
  ASSERT_GE(arrivedAtSwitch, kEmpty);
  // Up to 100 empties still in flight is tolerated. A sender that re-asked at once would have
  // queued far more before the receiver saw 20.
  EXPECT_LE(emptyAnswers - arrivedAtSwitch, 100);
}

// Without a free port in the range nothing would listen where the acceptance
// points: the answer is false and no session is left.
TEST(FileTransfer, AcceptingWithoutAFreePortAnswersFalse) {
  DirectSide a(1001);
  DirectSide b(2002);
  Introduce(a, b);
  const std::uint16_t first = icq::gPortRange.First;
  const std::uint16_t last = icq::gPortRange.Last;
  icq::gPortRange.First = 2;  // reversed: no port
  icq::gPortRange.Last = 1;
  std::uint16_t port = 1234;
  const bool accepted = b.M->AddFileUser(a.Uin, port, nullptr);
  // The port range is process-wide, so it is restored right after the one call and before any
  // check.
  icq::gPortRange.First = first;
  icq::gPortRange.Last = last;
  EXPECT_FALSE(accepted);
  // The failed call also zeroes the port it was given (1234 here), so no caller keeps a stale one.
  EXPECT_EQ(port, 0);
  EXPECT_EQ(b.M->GetUser(a.Uin)->RecvFileSession, nullptr);
  EXPECT_EQ(b.M->SessionCount(), 0u);
  // An unknown peer: false as well.
  EXPECT_FALSE(b.M->AddFileUser(3003, port, nullptr));
}

TEST(FileTransfer, AnOfferNotAcceptedStartsNothing) {
  TempDir dir;
  std::ofstream(dir.File("a.bin"), std::ios::binary) << "abc";
  DirectSide a(1001);
  DirectSide b(2002);
  Introduce(a, b);
  FileOwner sender(a);
  FileOwner receiver(b);
  const Footprint before;
  icq::TSendFileRec rec;
  rec.UIN = b.Uin;
  rec.Files = {dir.File("a.bin")};
  rec.FileCount = 1;
  rec.FileName = "a.bin";
  rec.FileSize = 3;
  rec.TotalSize = 3;
  a.M->SetFileRecord(b.Uin, rec);
  // Lets any queued events run. A recorded offer alone must start no socket worker.
  ProcessPendingEvents();
  EXPECT_EQ(icq::SocketThreadCount(), before.SocketThreads);
  // Stopping an offer that was never accepted must still leave both managers without sessions and
  // raise no callbacks.
  a.M->StopFileSending(b.Uin);
  ASSERT_TRUE(WaitUntil([&] { return NoSessions(a, b); }));
  EXPECT_TRUE(sender.Events.empty());
  EXPECT_TRUE(receiver.Events.empty());
}

// One way of cutting a 4 MiB transfer short after three pieces, with the events each side must
// then have recorded.
struct AbortCase {
  const char* name;
  bool senderStops;      // else the receiver does
  bool receiverIsFreed;  // the receiver's manager is freed instead of stopping
  std::vector<std::string> senderEvents;
  std::vector<std::string> receiverTail;  // the receiver's last event
};

TEST(FileTransfer, AbortingMidFileStopsBothSidesAndTheNextTransferWorks) {
  TempDir dir;
  const std::string big = Contents(4 * 1024 * 1024, 9);
  std::ofstream(dir.File("big.bin"), std::ios::binary) << big;
  std::ofstream(dir.File("small.bin"), std::ios::binary) << "small";
  const std::vector<AbortCase> cases = {
      {"sender stops",
       true,
       false,
       {"send start big.bin", "send aborted big.bin"},
       {"receive aborted"}},
      {"receiver stops", false, false, {"send start big.bin", "send aborted big.bin"}, {}},
      {"receiver's manager freed", false, true, {"send start big.bin", "send aborted big.bin"}, {}},
  };
  for (const AbortCase& test : cases) {
    SCOPED_TRACE(test.name);
    DirectSide a(1001);
    DirectSide b(2002);
    Introduce(a, b);
    FileOwner sender(a);
    FileOwner receiver(b);
    (test.senderStops ? sender.StopAfterPieces : receiver.StopAfterPieces) = 3;
    receiver.FreeManagerToStop = test.receiverIsFreed;
    Offer(a, b, {dir.File("big.bin")});
    ASSERT_TRUE(WaitUntil([&] { return sender.Saw("send aborted big.bin"); }));
    ASSERT_TRUE(WaitUntil([&] { return NoSessions(a, b); }));
    EXPECT_EQ(sender.Events, test.senderEvents);
    if (!test.receiverTail.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return receiver.Saw(test.receiverTail.back()); }));
    }
    // Only the sender's stop makes the receiver report an abort. A receiver that stops or is freed
    // raises no abort of its own.
    EXPECT_FALSE(receiver.Saw("receive aborted") && !test.senderStops);
    // Requires that some data arrived before the abort and that the transfer was truly cut short.
    EXPECT_LT(receiver.Received.at(0).second.size(), big.size());

    // The managers that are left can transfer again.
    if (!b.M) continue;
    // New owners replace the first pair's callbacks on the same managers.
    FileOwner sender2(a);
    FileOwner receiver2(b);
    Offer(a, b, {dir.File("small.bin")});
    ASSERT_TRUE(WaitUntil([&] { return receiver2.Saw("got small.bin"); }));
    EXPECT_EQ(receiver2.Received.at(0).second, "small");
    ASSERT_TRUE(WaitUntil([&] { return sender2.Saw("send finish small.bin"); }));
  }
}

TEST(FileTransfer, ManyTransfersInARowLeaveNothingBehind) {
  TempDir dir;
  std::ofstream(dir.File("note.txt"), std::ios::binary) << Contents(100, 3);
  DirectSide a(1001);
  DirectSide b(2002);
  Introduce(a, b);
  FileOwner sender(a);
  FileOwner receiver(b);
  // One transfer first, so that whatever lives once per process is there.
  Offer(a, b, {dir.File("note.txt")});
  ASSERT_TRUE(WaitUntil([&] { return sender.Saw("send finish note.txt") && NoSessions(a, b); }));
  // Waits until the warm-up's sessions and socket workers are gone, so the snapshot below starts
  // from a settled state.
  ASSERT_TRUE(WaitUntil(
      [&] { return icq::TicqBaseDC::LiveCount() == 0 && icq::SocketThreadCount() == 0; }));
  const Footprint before;
  for (int i = 0; i < 50; ++i) {
    const std::size_t done = receiver.Received.size();
    (i % 2 == 0 ? sender : receiver).Events.clear();
    // Without a nick, the file init carries an empty text.
    if (i % 2 == 0) {
      Offer(a, b, {dir.File("note.txt")}, "");
    } else {
      // Odd rounds send the other way. There a's owner, named sender, receives, which is why
      // Received is counted only on even rounds.
      Offer(b, a, {dir.File("note.txt")}, "");
    }
    ASSERT_TRUE(WaitUntil([&] { return NoSessions(a, b); })) << i;
    if (i % 2 == 0) {
      ASSERT_EQ(receiver.Received.size(), done + 1) << i;
    }
  }
  // What the transfers started ends by its own count: sessions, their socket
  // workers and descriptors. (Threads of the process as a whole are no measure:
  // a worker that has said it is done may still be on its way out.)
  const auto same = [&] {
    const Footprint now;
    return now.Sessions == before.Sessions && now.SocketThreads == before.SocketThreads &&
           now.Descriptors == before.Descriptors;
  };
  // Polled, because descriptors and workers close asynchronously. The message re-reads a fresh
  // Footprint to show the last values.
  EXPECT_TRUE(WaitUntil(same)) << "descriptors " << Footprint().Descriptors << " vs "
                               << before.Descriptors << ", socket threads "
                               << Footprint().SocketThreads << " vs " << before.SocketThreads
                               << ", sessions " << Footprint().Sessions << " vs "
                               << before.Sessions;
}

}  // namespace
