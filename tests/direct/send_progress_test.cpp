// A send measured by what the receiver takes, on the manual clock with the
// manager's default bound: the test plays the receiver and the systems' buffers
// between, over a socket with no connection behind it, and reads its pace from
// a table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/my_socket.h"
#include "support/direct_side.h"
#include "support/peer_file_wire.h"

namespace {

using namespace pelnor::testing;

constexpr std::uint32_t kOwn = 1001;
constexpr std::uint32_t kRaw = 5005;
constexpr std::uint32_t kOwnCookie = 0xA1B2C3D4;
constexpr std::uint32_t kStart = 1000000;

// "Получатель перестал принимать файл: передача прервана, отправьте файл
// заново."
const std::string kStalledText =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xEF\xE5\xF0\xE5\xF1\xF2\xE0\xEB "
    "\xEF\xF0\xE8\xED\xE8\xEC\xE0\xF2\xFC \xF4\xE0\xE9\xEB: \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 "
    "\xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, \xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB "
    "\xE7\xE0\xED\xEE\xE2\xEE.";
// "Получатель закрыл соединение до конца файла: передача прервана, отправьте
// файл заново."
const std::string kLeftText =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xE7\xE0\xEA\xF0\xFB\xEB "
    "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE4\xEE \xEA\xEE\xED\xF6\xE0 "
    "\xF4\xE0\xE9\xEB\xE0: \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
const std::string kOverrunText = "Buffer Overrun Error";
// "Получатель не ответил на передачу файла: передача прервана, отправьте файл
// заново."
const std::string kSilentText =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xED\xE5 \xEE\xF2\xE2\xE5\xF2\xE8\xEB "
    "\xED\xE0 \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xF3 \xF4\xE0\xE9\xEB\xE0: "
    "\xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, "
    "\xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";

// The connection as the sender sees it: its own queue, then the system's
// buffer, which takes from the queue only once a third of it is free again (as
// a system's send buffer wakes its writer), then the receiver, which takes
// (acknowledges) bytes at the test's pace.
class PacedSocket : public icq::TMySocket {
 public:
  static constexpr std::size_t kSystemBuffer = 3 * 64 * 1024;

  void Connect() override { connected = true; }
  void Disconnect() override { connected = false; }
  void SendData(const void*, std::size_t length) override {
    queued += length;
    Move();
  }
  std::size_t QueuedBytes() const override { return queued; }
  std::size_t UnackedBytes() const override { return queued + inSystem; }
  bool Connected() const override { return connected; }

  // The receiver takes up to `count` bytes; the queue's data-sent events
  // follow as a socket raises them.
  void Take(std::size_t count) {
    inSystem -= std::min(count, inSystem);
    const std::size_t before = queued;
    Move();
    const std::size_t mark = GetSendLowWater();
    if (OnDataSent && before > 0 && ((before > mark && queued <= mark) || queued == 0)) {
      OnDataSent(this);
    }
  }
  void Receive(const std::string& bytes) {
    OnReceiveProc(this, -1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                  static_cast<std::uint32_t>(bytes.size()));
  }
  void Leave() {
    connected = false;
    if (OnDisconnect) OnDisconnect(this);
  }

  bool connected = false;
  std::size_t queued = 0;
  std::size_t inSystem = 0;

 private:
  void Move() {
    const std::size_t room = kSystemBuffer - inSystem;
    if (room < kSystemBuffer / 3) return;
    const std::size_t moved = std::min(room, queued);
    queued -= moved;
    inSystem += moved;
  }
};

// A receiver's pace, second by second, and what the owner of the send sees.
struct Pace {
  const char* name;
  std::size_t perSecond;  // bytes taken each second
  int stopsAt;            // from this second on it takes nothing (-1: never)
  int leavesAt;           // it closes the connection at this second (-1: never,
                          // 0: as soon as it took the last byte)
  int overrunAt;          // it sends an oversized frame at this second (-1: never)
  std::string event;      // "finished" or "aborted"
  int at;                 // the second the owner hears it (-1: the second the
                          // receiver took the last byte)
  std::vector<std::string> errors;
};

// A send of one file of `size` bytes over a PacedSocket, by a manager built
// with its defaults (its bound is the documented 30 s), with what its owner
// hears written down with the second it came.
struct PacedSend {
  explicit PacedSend(std::uint32_t size) : side(kOwn, clock), Size(size) {
    side.M->SetOwnCookie(kOwnCookie);
    side.M->AddUser(kRaw, 0x0BADCAFE, 4321, kLoopback, kLoopback);
    side.M->SocketSource = [this] {
      auto made = std::make_unique<PacedSocket>();
      socket = made.get();
      return made;
    };
    side.M->OnSendFileFinish = [this](void*, std::uint32_t, const icq::TSendFileRec&,
                                      bool aborted) {
      events.push_back((aborted ? "aborted at " : "finished at ") + std::to_string(second));
    };
    side.M->OnSendFileData = [this](void*, std::uint32_t, void* data, std::uint32_t& length,
                                    bool& last) {
      if (length == 0) return;
      length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, Size - given));
      std::memset(data, 's', length);
      given += length;
      last = given == Size;
    };
    OfferOneFile(side, kRaw, "f.bin", "f.bin", size, 4322);
  }
  // The receiver's side up to its file init 2: the data flows from here on.
  void UpToData() {
    socket->OnConnectProc(socket);
    PeerInitFields init;
    init.TargetUIN = kOwn;
    init.SenderUIN = kRaw;
    init.Port = init.PortAgain = 4322;
    init.Cookie = kOwnCookie;
    socket->Receive(PeerFrame(PeerAckBody()) + PeerFrame(PeerInitBody(init)));
    socket->Receive(PeerFrame(FileInitAckBody()));
    socket->Receive(PeerFrame(FileInit2Body()));
  }
  void At(int s) {
    second = s;
    clock.SetTickMs(kStart + 1000u * static_cast<std::uint32_t>(s));
  }

  icq::ManualClock clock{kStart};
  DirectSide side;
  PacedSocket* socket = nullptr;
  std::uint64_t Size;
  std::uint64_t given = 0;
  int second = 0;
  std::vector<std::string> events;
};

TEST(SendProgress, WhatTheReceiverTakesDecidesHowTheSendEnds) {
  constexpr std::uint32_t kSize = 400 * 1024;
  const std::vector<Pace> paces = {
      {"stopped", 0, -1, -1, -1, "aborted", 31, {kStalledText}},
      {"600 bytes a second", 600, -1, -1, -1, "finished", -1, {}},
      {"4 KB a second", 4096, -1, -1, -1, "finished", -1, {}},
      {"fast", 1 << 30, -1, -1, -1, "finished", -1, {}},
      // The bound runs from the last byte taken, not from a moment of the
      // sender's own queue.
      {"4 KB a second, then stops", 4096, 20, -1, -1, "aborted", 20 + 30, {kStalledText}},
      {"600 bytes a second, then stops", 600, 100, -1, -1, "aborted", 100 + 30, {kStalledText}},
      {"leaves in the middle", 4096, -1, 10, -1, "aborted", 10, {kLeftText}},
      {"takes all, then leaves at once", 1 << 30, -1, 0, -1, "finished", -1, {}},
      {"an oversized frame", 4096, -1, -1, 5, "aborted", 5, {kOverrunText}},
  };
  for (const Pace& pace : paces) {
    SCOPED_TRACE(pace.name);
    PacedSend send(kSize);
    ASSERT_NE(send.socket, nullptr);
    send.UpToData();
    PacedSocket& socket = *send.socket;
    ASSERT_GT(socket.UnackedBytes(), 0u);

    int lastTaken = -1;  // the second the receiver took the last byte
    for (int second = 1; second <= 1000 && send.events.empty(); ++second) {
      send.At(second);
      if (second == pace.overrunAt) socket.Receive(Le(8193, 2) + std::string(10, 'x'));
      if (!send.events.empty()) break;
      if (pace.stopsAt < 0 || second < pace.stopsAt) socket.Take(pace.perSecond);
      if (lastTaken < 0 && send.given == kSize && socket.UnackedBytes() == 0) lastTaken = second;
      if (second == pace.leavesAt || (pace.leavesAt == 0 && lastTaken == second)) socket.Leave();
      if (!send.events.empty()) break;
      send.side.M->OnIdleTimer();
    }
    const int expectedAt = pace.at >= 0 ? pace.at : lastTaken;
    EXPECT_EQ(send.events,
              std::vector<std::string>{pace.event + " at " + std::to_string(expectedAt)});
    EXPECT_EQ(send.side.Errors, pace.errors);
  }
}

// A receiver that cannot be reached, or never answers the announcement, did
// not leave: the owner reads that it did not answer, once, 30 s on.
TEST(SendProgress, AReceiverThatNeverAnswersIsToldAsSilent) {
  for (const bool reached : {false, true}) {
    SCOPED_TRACE(reached ? "connected, silent" : "cannot be reached");
    PacedSend send(1000);
    ASSERT_NE(send.socket, nullptr);
    if (reached) {
      send.socket->OnConnectProc(send.socket);
      send.At(30);
      send.side.M->OnIdleTimer();
      EXPECT_TRUE(send.events.empty());
      send.At(31);
      send.side.M->OnIdleTimer();
    } else {
      send.At(1);
      send.socket->connected = false;
      send.socket->OnConnectError(send.socket);
    }
    EXPECT_EQ(send.events, std::vector<std::string>{reached ? "aborted at 31" : "aborted at 1"});
    EXPECT_EQ(send.side.Errors, std::vector<std::string>{kSilentText});
  }
}

}  // namespace
