// That every accepted file transfer ends, and ends once, against a raw peer that
// speaks the file packets as their layouts give them: a receive outlives the
// connections at its port that fail the checks, transfers under way outlive
// new details of their peer, and a sender whose receiver stops reading, or asks
// to resume part-way, ends within its bound.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "direct_fixture.h"
#include "support/file_receiver.h"
#include "support/peer_wire.h"

namespace {

using namespace pelnor::testing;

using Receiver = FileReceiver;
constexpr std::uint32_t kOwn = Receiver::kOwn;
constexpr std::uint32_t kRaw = Receiver::kRaw;
constexpr std::uint32_t kOwnCookie = Receiver::kOwnCookie;
constexpr std::uint32_t kRawCookie = Receiver::kRawCookie;
constexpr std::uint32_t kStart = Receiver::kStart;
constexpr std::uint32_t kBoundMs = Receiver::kBoundMs;

const std::string kSecurityText = "Can not estabilish direct connection due to security issues.";
const std::string kProxyText =
    "Can not estabilish direct connection due to client using an unsupported proxy type.";
const std::string kPacketErrorText = "Can not estabilish direct connection due to Packet Error.";
const std::string kOverrunText = "Buffer Overrun Error";
// "Отправитель файла не подключился: приём файла прерван, попросите отправить
// файл заново."
const std::string kNoSenderText =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xF4\xE0\xE9\xEB\xE0 \xED\xE5 "
    "\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF: \xEF\xF0\xE8\xB8\xEC \xF4\xE0\xE9\xEB\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
// "Получатель перестал принимать файл: передача прервана, отправьте файл
// заново."
const std::string kReceiverStalledText =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xEF\xE5\xF0\xE5\xF1\xF2\xE0\xEB "
    "\xEF\xF0\xE8\xED\xE8\xEC\xE0\xF2\xFC \xF4\xE0\xE9\xEB: \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, \xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB "
    "\xE7\xE0\xED\xEE\xE2\xEE.";
// "Получатель просит продолжить передачу файла с середины, а это не
// поддерживается: передача прервана, отправьте файл заново."
const std::string kResumeText =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xEF\xF0\xEE\xF1\xE8\xF2 "
    "\xEF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xF3 "
    "\xF4\xE0\xE9\xEB\xE0 \xF1 \xF1\xE5\xF0\xE5\xE4\xE8\xED\xFB, \xE0 \xFD\xF2\xEE "
    "\xED\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF: "
    "\xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";

using Strings = std::vector<std::string>;

const Strings kWholeFile = {"init", "start f.bin 10", "data 10 last"};

// Whoever connects first no longer decides: a connection that fails the checks
// is reported and closed, and the sender that comes after it still gets its
// file through.
TEST(TransferEnd, AReceiveOutlivesConnectionsThatFailTheChecks) {
  PeerInitFields proxied = Receiver::SenderInit();
  proxied.Flag = 3;
  struct Case {
    const char* name;
    std::string bytes;  // what the first connection writes
    bool closed;        // and whether it is closed for it
    Strings errors;
  };
  const std::vector<Case> cases = {
      {"a wrong cookie", PeerFrame(PeerInitBody(Receiver::SenderInit(kRawCookie ^ 1))), true,
       {kSecurityText}},
      {"our own cookie", PeerFrame(PeerInitBody(Receiver::SenderInit(kOwnCookie))), true, {kSecurityText}},
      {"connection type 3", PeerFrame(PeerInitBody(proxied)), true, {kProxyText}},
      {"an init cut short", PeerFrame(PeerInitBody(Receiver::SenderInit()).substr(0, 20)), true,
       {kPacketErrorText}},
      {"an oversized frame", Le(8193, 2) + std::string(100, 'x'), true, {kOverrunText}},
      {"data before any init, then silence", PeerFrame(DataBody(4)), false, {}},
      {"nothing at all", "", false, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Receiver r;
    WirePeer first(r.Port);
    ASSERT_TRUE(first.Ok());
    bool closed = false;
    bool sent = false;
    ASSERT_TRUE(RunScript([&] {
      if (!test.bytes.empty()) first.Write(test.bytes);
      if (test.closed) closed = first.WaitClosed();
      WirePeer sender(r.Port);
      if (!sender.Ok() || !Receiver::UpToData(sender, 10)) return;
      sent = sender.Write(PeerFrame(DataBody(10)));
      sender.WaitClosed();
    }));
    EXPECT_EQ(closed, test.closed);
    EXPECT_TRUE(sent);
    ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= kWholeFile.size(); }));
    EXPECT_EQ(r.side.Errors, test.errors);
    // Nothing more follows, whatever the clock says; a connection still open is
    // closed with the transfer.
    r.Expire();
    ProcessPendingEvents();
    EXPECT_EQ(r.Events, kWholeFile);
    if (!test.closed) {
      EXPECT_TRUE(first.WaitClosed());
    }
    EXPECT_TRUE(WaitUntil([&] { return r.side.M->SessionCount() == 0; }));
  }
}

// Connections that fail the checks do not put the bound off: without a sender
// that passes, the receive ends once, with the reason, when the bound from the
// acceptance has passed.
TEST(TransferEnd, ConnectionsThatFailTheChecksEndInOneAbortAtTheBound) {
  Receiver r;
  for (int i = 0; i < 2; ++i) {
    r.clock.SetTickMs(kStart + kBoundMs - 100 + static_cast<std::uint32_t>(i));
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      WirePeer bad(r.Port);
      bad.Write(PeerFrame(PeerInitBody(Receiver::SenderInit(kRawCookie + 1))));
      closed = bad.WaitClosed();
    }));
    EXPECT_TRUE(closed);
  }
  r.clock.SetTickMs(kStart + kBoundMs);
  r.side.M->OnIdleTimer();
  EXPECT_TRUE(r.Events.empty());
  r.clock.SetTickMs(kStart + kBoundMs + 1);
  r.side.M->OnIdleTimer();
  r.Expire();
  ProcessPendingEvents();
  EXPECT_EQ(r.Events, Strings{"aborted"});
  EXPECT_EQ(r.side.Errors, (Strings{kSecurityText, kSecurityText, kNoSenderText}));
  EXPECT_TRUE(WaitUntil([&] { return r.side.M->SessionCount() == 0; }));
  // Its port is closed with it.
  EXPECT_FALSE(WirePeer(r.Port).Ok());
}

// Four connections that send nothing fill the room for those waiting for their
// init: a fifth is closed as it comes (`refused`).
void FillTheWaitingRoom(Receiver& r, std::vector<std::unique_ptr<WirePeer>>& silent,
                        bool& refused) {
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<WirePeer>(r.Port));
    ASSERT_TRUE(silent.back()->Ok());
  }
  ASSERT_TRUE(RunScript([&] {
    WirePeer fifth(r.Port);
    refused = fifth.WaitClosed();
  }));
}

// A few connections may wait for their init at once; more are closed as they
// come, and the sender still gets through once one of the waiting ones goes.
TEST(TransferEnd, TheConnectionsWaitingForTheirInitAreBounded) {
  Receiver r;
  std::vector<std::unique_ptr<WirePeer>> silent;
  bool refused = false;
  ASSERT_NO_FATAL_FAILURE(FillTheWaitingRoom(r, silent, refused));
  EXPECT_TRUE(refused);
  silent.front().reset();
  std::vector<std::string> events;
  ASSERT_TRUE(RunScript([&] {
    // The listener learns of the gone connection from the event loop: until
    // then a new one may be refused, so the sender tries again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      WirePeer sender(r.Port);
      if (!sender.Ok() || !Receiver::UpToData(sender, 10)) continue;
      sender.Write(PeerFrame(DataBody(10)));
      sender.WaitClosed();
      return;
    }
  }));
  ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= kWholeFile.size(); }));
  EXPECT_EQ(r.Events, kWholeFile);
  for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_TRUE(silent[i]->WaitClosed());
}

// Connections that never send their init cannot hold the port: each is closed
// five seconds after it came (not before), and the sender that comes then gets
// its file through, well inside the receive's own bound.
TEST(TransferEnd, SilentConnectionsAreClosedAndTheSenderGetsThrough) {
  Receiver r;
  r.side.M->HandshakeTimeout = std::chrono::seconds(30);
  std::vector<std::unique_ptr<WirePeer>> silent;
  bool refused = false;
  ASSERT_NO_FATAL_FAILURE(FillTheWaitingRoom(r, silent, refused));
  ASSERT_TRUE(refused);  // the four wait
  r.clock.SetTickMs(kStart + 5000);
  r.side.M->OnIdleTimer();
  ProcessPendingEvents();
  for (const auto& peer : silent) EXPECT_TRUE(peer->StaysQuiet(std::chrono::milliseconds(50)));
  r.clock.SetTickMs(kStart + 5001);
  r.side.M->OnIdleTimer();
  ASSERT_TRUE(RunScript([&] {
    for (const auto& peer : silent) EXPECT_TRUE(peer->WaitClosed());
    WirePeer sender(r.Port);
    if (!sender.Ok() || !Receiver::UpToData(sender, 10)) return;
    sender.Write(PeerFrame(DataBody(10)));
    sender.WaitClosed();
  }));
  ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= kWholeFile.size(); }));
  EXPECT_EQ(r.Events, kWholeFile);
  EXPECT_TRUE(r.side.Errors.empty());
}

// New details of the peer (as its presence announces them) leave the transfers
// under way alone: the receive completes, in the middle of the data and before
// the sender came, with the cookie it was accepted with as well as the new one.
// Replacing the peer's record instead ends them, each with its one abort.
TEST(TransferEnd, AReceiveGoesOnThroughNewDetailsOfItsPeer) {
  constexpr std::uint32_t kNewCookie = 0x600DF00D;
  enum class When { MidData, BeforeTheSender };
  struct Case {
    const char* name;
    When when;
    bool replace;               // AddUser rather than UpdateUser
    std::uint32_t senderCookie;  // what the sender presents
    Strings events;
  };
  const std::vector<Case> cases = {
      {"new details in the data", When::MidData, false, kRawCookie,
       {"init", "start f.bin 10", "data 4", "data 6 last"}},
      {"new details before the sender, old cookie", When::BeforeTheSender, false, kRawCookie,
       kWholeFile},
      {"new details before the sender, new cookie", When::BeforeTheSender, false, kNewCookie,
       kWholeFile},
      {"the record replaced in the data", When::MidData, true, kRawCookie,
       {"init", "start f.bin 10", "data 4", "aborted"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Receiver r;
    const auto renew = [&] {
      if (test.replace) {
        r.side.M->AddUser(kRaw, kNewCookie, 4999, 0x0A000001, 0x0A000001);
      } else {
        r.side.M->UpdateUser(kRaw, kNewCookie, 4999, 0x0A000001, 0x0A000001);
      }
      const icq::TDirectUser* user = r.side.M->GetUser(kRaw);
      EXPECT_EQ(user->Cookie, kNewCookie);
      EXPECT_EQ(user->Port, 4999);
      EXPECT_EQ(user->ExtIP, 0x0A000001u);
    };
    if (test.when == When::BeforeTheSender) renew();
    WirePeer raw(r.Port);
    ASSERT_TRUE(raw.Ok());
    ASSERT_TRUE(RunScript([&] {
      if (Receiver::UpToData(raw, 10, "f.bin", test.senderCookie) && test.when == When::MidData) {
        raw.Write(PeerFrame(DataBody(4)));
      }
    }));
    if (test.when == When::MidData) {
      ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= 3; }));
      renew();
    }
    ASSERT_TRUE(RunScript([&] {
      raw.Write(PeerFrame(DataBody(test.when == When::MidData ? 6 : 10)));
      raw.WaitClosed();
    }));
    ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= test.events.size(); }));
    r.Expire();
    ProcessPendingEvents();
    EXPECT_EQ(r.Events, test.events);
    EXPECT_TRUE(r.side.Errors.empty());
  }
}

// The sending side against a raw receiver on a listener of the test's.
struct Sender {
  Sender() : side(kOwn, clock) {
    side.M->HandshakeTimeout = std::chrono::milliseconds(kBoundMs);
    side.M->SetOwnCookie(kOwnCookie);
    side.M->AddUser(kRaw, kRawCookie, listener.Port(), kLoopback, kLoopback);
    side.M->OnSendFileFinish = [this](void*, std::uint32_t, const icq::TSendFileRec&,
                                      bool aborted) {
      Events.push_back(aborted ? "aborted" : "finished");
    };
    // An owner that has data for ever, in whole packets, unless a size is set.
    side.M->OnSendFileData = [this](void*, std::uint32_t, void* data, std::uint32_t& length,
                                    bool& last) {
      if (length == 0) return;
      length = std::min<std::uint64_t>(length, Size - Given);
      std::fill_n(static_cast<char*>(data), length, 's');
      Given += length;
      last = Given == Size;
    };
  }
  // Offers one file of `size` bytes and starts the send towards the listener.
  void Offer(std::uint32_t size) {
    Size = size;
    OfferOneFile(side, kRaw, "f.bin", "f.bin", size, listener.Port());
  }
  // The raw receiver's side up to its file init 2. Runs on the script's thread.
  std::optional<WirePeer> UpToData(std::uint32_t first, std::uint32_t second) {
    auto raw = listener.Accept();
    if (!raw || !raw->ReadFrame()) return std::nullopt;
    PeerInitFields init;
    init.TargetUIN = kOwn;
    init.SenderUIN = kRaw;
    init.Port = init.PortAgain = listener.Port();
    init.Cookie = kOwnCookie;
    if (!raw->Write(PeerFrame(PeerAckBody()) + PeerFrame(PeerInitBody(init))) ||
        !raw->ReadFrame() || !raw->ReadFrame() || !raw->Write(PeerFrame(FileInitAckBody())) ||
        !raw->ReadFrame() || !raw->Write(PeerFrame(FileInit2Body(first, second)))) {
      return std::nullopt;
    }
    return raw;
  }
  icq::ManualClock clock{kStart};
  WireListener listener;
  DirectSide side;
  std::uint64_t Size = ~std::uint64_t{0};
  std::uint64_t Given = 0;
  Strings Events;
};

// Reads data frames until `bytes` of file data arrived; false when the
// connection ends first.
bool ReadData(WirePeer& raw, std::uint64_t bytes) {
  std::uint64_t got = 0;
  while (got < bytes) {
    const auto frame = raw.ReadFrame();
    if (!frame || frame->empty() || (*frame)[0] != '\x06') return false;
    got += frame->size() - 1;
  }
  return got == bytes;
}

// A receiver that stops reading leaves the sender's queue full: once the bound
// has passed without a byte taken, the transfer ends once, with the reason.
TEST(TransferEnd, ASendWhoseReceiverStopsReadingEndsAtTheBound) {
  Sender s;
  s.Offer(0xFFFFFFF0u);
  std::atomic<bool> ready{false};
  std::atomic<bool> release{false};
  bool closed = false;
  std::thread receiver([&] {
    auto raw = s.UpToData(0, 0);
    ready = true;
    if (!raw) return;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    closed = raw->WaitClosed();
  });
  ASSERT_TRUE(WaitUntil([&] { return ready.load(); }));
  // Each pass moves the clock past the bound: while the kernel still takes
  // bytes the queue shrinks and the bound starts again; once it takes none, the
  // transfer ends.
  EXPECT_TRUE(WaitUntil([&] {
    s.clock.SetTickMs(s.clock.TickMs() + kBoundMs + 1);
    s.side.M->OnIdleTimer();
    return !s.Events.empty();
  }));
  release = true;
  receiver.join();
  EXPECT_TRUE(closed);
  ProcessPendingEvents();
  EXPECT_EQ(s.Events, Strings{"aborted"});
  EXPECT_EQ(s.side.Errors, Strings{kReceiverStalledText});
  EXPECT_TRUE(WaitUntil([&] { return s.side.M->SessionCount() == 0; }));
}

// A file init 2 asking to resume, in either field where it may be put, is
// refused before a byte of the file goes; with both fields 0 the file goes whole.
TEST(TransferEnd, AResumeInEitherFieldOfTheFileInitTwoIsRefused) {
  struct Case {
    const char* name;
    std::uint32_t first;
    std::uint32_t second;
    Strings events;
    Strings errors;
  };
  const std::vector<Case> cases = {
      {"the first field", 1000, 0, {"aborted"}, {kResumeText}},
      {"the second field", 0, 1000, {"aborted"}, {kResumeText}},
      {"neither", 0, 0, {"finished"}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Sender s;
    s.Offer(3000);
    bool whole = false;
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      auto raw = s.UpToData(test.first, test.second);
      if (!raw) return;
      if (test.first == 0 && test.second == 0) whole = ReadData(*raw, 3000);
      closed = raw->WaitClosed();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(whole, test.events == Strings{"finished"});
    ASSERT_TRUE(WaitUntil([&] { return s.side.M->SessionCount() == 0; }));
    EXPECT_EQ(s.Events, test.events);
    EXPECT_EQ(s.side.Errors, test.errors);
    EXPECT_EQ(s.Given, whole ? 3000u : 0u);
  }
}

// New details of the receiver leave a send under way alone; replacing its
// record ends the send with its one abort. The file is larger than the
// connection buffers: it cannot be all sent before the receiver reads on.
TEST(TransferEnd, ASendGoesOnThroughNewDetailsOfItsPeer) {
  constexpr std::uint32_t kSize = 16 * 1024 * 1024;
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "the record replaced" : "new details");
    Sender s;
    s.Offer(kSize);
    std::optional<WirePeer> raw;
    ASSERT_TRUE(RunScript([&] {
      if (auto accepted = s.UpToData(0, 0)) raw.emplace(std::move(*accepted));
      if (raw && !ReadData(*raw, 8191)) raw.reset();
    }));
    ASSERT_TRUE(raw);
    if (replace) {
      s.side.M->AddUser(kRaw, 0x600DF00D, 4999, 0x0A000001, 0x0A000001);
    } else {
      s.side.M->UpdateUser(kRaw, 0x600DF00D, 4999, 0x0A000001, 0x0A000001);
    }
    bool whole = false;
    ASSERT_TRUE(RunScript([&] {
      whole = ReadData(*raw, kSize - 8191);
      raw->WaitClosed();
    }));
    EXPECT_EQ(whole, !replace);
    ASSERT_TRUE(WaitUntil([&] { return s.side.M->SessionCount() == 0; }));
    EXPECT_EQ(s.Events, Strings{replace ? "aborted" : "finished"});
    EXPECT_TRUE(s.side.Errors.empty());
  }
}

}  // namespace
