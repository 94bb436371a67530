// The rate classes (parsing by hand-written bytes, the level estimate on a
// hand-driven clock) and the queue that paces one connection.
#include <gtest/gtest.h>

#include <memory>

#include "icq/client/rate_classes.h"
#include "icq/client/send_pacer.h"
#include "icq/codec/clock.h"
#include "support/fake_flap_connection.h"
#include "support/oscar_rates.h"

namespace pelnor::testing {
namespace {

using icq::TRateClasses;
using icq::TSendPacer;

std::string Str(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A class record: id, window, clear, alert, limit, disconnect, current, max;
// with `longForm` also a last time and a state byte.
Bytes Record(std::uint16_t id, std::uint32_t window, std::uint32_t clear, std::uint32_t alert,
             std::uint32_t limit, std::uint32_t disconnect, std::uint32_t current,
             std::uint32_t max, bool longForm) {
  Bytes out = Cat({Be16(id), Be32(window), Be32(clear), Be32(alert), Be32(limit),
                   Be32(disconnect), Be32(current), Be32(max)});
  if (longForm) out = Cat({out, Be32(0x1234), HexBytes("00")});
  return out;
}

// Today's message class: window 20, clear 5100, alert 5000, limit 4000,
// disconnect 3000, max 6000.
Bytes MessageClass(bool longForm, std::uint32_t current = 6000) {
  return Record(2, 20, 5100, 5000, 4000, 3000, current, 6000, longForm);
}

// Two classes; class 1 holds (01,02), class 2 holds (04,06) and (04,0B).
Bytes TwoClasses(bool longForm) {
  return Cat({Be16(2), Record(1, 80, 2500, 2000, 1500, 800, 3433, 6000, longForm),
              MessageClass(longForm), Be16(1), Be16(1), HexBytes("0001 0002"), Be16(2), Be16(2),
              HexBytes("0004 0006 0004 000b")});
}

TEST(RateInfo, ParsesShortAndLongRecordsByTheirGroups) {
  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "35-byte records" : "30-byte records");
    const auto info = icq::ParseRateInfo(Str(TwoClasses(longForm)));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->Classes.size(), 2u);
    EXPECT_EQ(info->Classes[0].Window, 80u);
    EXPECT_EQ(info->Classes[0].Current, 3433u);
    const icq::TRateClassParams expected{2, 20, 5100, 5000, 4000, 3000, 6000, 6000};
    EXPECT_EQ(info->Classes[1], expected);
    const std::map<std::uint32_t, std::uint16_t> members{
        {0x00010002, 1}, {0x00040006, 2}, {0x0004000B, 2}};
    EXPECT_EQ(info->Members, members);
  }
}

TEST(RateInfo, GroupsForOnlySomeClassesPaceThoseClasses) {
  // Three classes; the groups name SNACs of classes 2 and 3 only.
  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "35-byte records" : "30-byte records");
    const Bytes body =
        Cat({Be16(3), Record(1, 80, 2500, 2000, 1500, 800, 6000, 6000, longForm),
             MessageClass(longForm), Record(3, 20, 2100, 2000, 1800, 1000, 6000, 6000, longForm),
             Be16(2), Be16(1), HexBytes("0004 0006"), Be16(3), Be16(1), HexBytes("0015 0002")});
    const auto info = icq::ParseRateInfo(Str(body));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Classes.size(), 3u);
    const std::map<std::uint32_t, std::uint16_t> members{{0x00040006, 2}, {0x00150002, 3}};
    EXPECT_EQ(info->Members, members);
  }
  // A group of a class never announced, or a class named twice, is no group section.
  EXPECT_FALSE(icq::ParseRateInfo(
      Str(Cat({Be16(1), MessageClass(false), Be16(5), Be16(1), HexBytes("0004 0006")}))));
  EXPECT_FALSE(icq::ParseRateInfo(Str(Cat({Be16(2), MessageClass(false), MessageClass(false),
                                           Be16(2), Be16(0), Be16(2), Be16(0)}))));
}

TEST(RateInfo, OddBodies) {
  // No classes: nothing is paced.
  auto none = icq::ParseRateInfo(Str(HexBytes("0000")));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Classes.empty());
  // Records without a group section, and a group that names no SNAC.
  auto bare = icq::ParseRateInfo(Str(Cat({Be16(1), MessageClass(true)})));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Classes.size(), 1u);
  EXPECT_TRUE(bare->Members.empty());
  auto empty = icq::ParseRateInfo(Str(Cat({Be16(1), MessageClass(true), Be16(2), Be16(0)})));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Members.empty());
  // Cut short, or lying about its count.
  EXPECT_FALSE(icq::ParseRateInfo(""));
  EXPECT_FALSE(icq::ParseRateInfo(Str(Cat({Be16(2), MessageClass(false)}))));
  const Bytes whole = TwoClasses(false);
  EXPECT_FALSE(icq::ParseRateInfo(Str(Bytes(whole.begin(), whole.begin() + 40))));

  const auto change = icq::ParseRateChange(Str(Cat({Be16(3), MessageClass(true, 3900)})));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Code, 3);
  EXPECT_EQ(change->Class.Current, 3900u);
  EXPECT_FALSE(icq::ParseRateChange(Str(Be16(3))));
}

TRateClasses MessageClasses(std::uint32_t now) {
  TRateClasses classes;
  classes.Reset(*icq::ParseRateInfo(Str(TwoClasses(false))), now);
  return classes;
}

// The server's rule, as the fixture applies it (today's class): the level
// after each SNAC.
struct ServerLevel {
  double level = 6000;
  std::uint32_t last = 0;
  double Arrive(std::uint32_t now) {
    level = NextRateLevel(RateLimits{}, level, now - last);
    last = now;
    return level;
  }
};

TEST(RateClasses, AboutSevenAtOnceThenOneEveryFourSeconds) {
  TRateClasses classes = MessageClasses(1000);
  EXPECT_EQ(classes.ClassOf(4, 6), std::optional<std::uint16_t>(2));
  EXPECT_EQ(classes.ClassOf(4, 7), std::nullopt);
  std::uint32_t now = 1000;
  ServerLevel server{6000, 1000};
  int atOnce = 0;
  while (classes.WaitMs(2, now) == 0) {
    classes.Sent(2, now);
    EXPECT_GE(server.Arrive(now), 4000);
    ++atOnce;
  }
  EXPECT_EQ(atOnce, 7);
  // Then as fast as the class allows, never below the limit the server keeps.
  const std::uint32_t burstEnd = now;
  for (int i = 0; i < 200; ++i) {
    now += classes.WaitMs(2, now);
    ASSERT_EQ(classes.WaitMs(2, now), 0u);
    const double estimate = classes.LevelAt(2, now);
    classes.Sent(2, now);
    ASSERT_GE(server.Arrive(now), 4000) << "message " << i;
    EXPECT_NEAR(estimate, server.level, 1.0);
  }
  const double perMessage = (now - burstEnd) / 200.0;
  EXPECT_GT(perMessage, 4000);
  EXPECT_LT(perMessage, 4000 / 0.85);
  EXPECT_EQ(classes.SafeLevel(2), 4100);  // 2000 ms of jitter within a window of 20
}

TEST(RateClasses, LimitedWaitsForTheClearLevelAndClockWraps) {
  // Around the wrap of the tick count.
  const std::uint32_t start = 0xFFFFFF00u;
  TRateClasses classes = MessageClasses(start);
  icq::TRateChange limited{3, {2, 20, 5100, 5000, 4000, 3000, 3900, 6000}};
  classes.Update(limited, start);
  EXPECT_DOUBLE_EQ(classes.SafeLevel(2), 5200);
  // ((19 * 3900 + dt) / 20 >= 5200  =>  dt >= 29900
  EXPECT_EQ(classes.WaitMs(2, start), 29900u);
  EXPECT_EQ(classes.WaitMs(2, start + 29000), 900u);
  classes.Sent(2, start + 29900);
  EXPECT_DOUBLE_EQ(classes.SafeLevel(2), 4100);  // clear again
  classes.Update({4, {2, 20, 5100, 5000, 4000, 3000, 0, 6000}}, start + 30000);
  EXPECT_DOUBLE_EQ(classes.SafeLevel(2), 4100);
  // Unknown classes never wait.
  EXPECT_EQ(classes.WaitMs(9, start), 0u);
}

TEST(RateClasses, ANoticeAtOrAboveTheLimitOnlyWarns) {
  // The server checks an idle class as if a SNAC came now, and tells the
  // level of the last one when that would be limited: nothing was dropped.
  using Change = icq::TRateChange;
  const struct {
    const char* name;
    Change change;
    bool limit;
    double safe;
  } cases[] = {
      {"code 3 above the limit", {3, {2, 20, 5100, 5000, 4000, 3000, 4098, 6000}}, false, 4100},
      {"code 3 at the limit", {3, {2, 20, 5100, 5000, 4000, 3000, 4000, 6000}}, false, 4100},
      {"code 2 below the alert", {2, {2, 20, 5100, 5000, 4000, 3000, 4500, 6000}}, false, 4100},
      {"code 3 below the limit", {3, {2, 20, 5100, 5000, 4000, 3000, 3999, 6000}}, true, 5200},
      {"code 3 with no level", {3, {2, 20, 5100, 5000, 4000, 3000, 0, 6000}}, true, 5200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRateClasses classes = MessageClasses(1000);
    std::uint32_t now = 1000;
    while (classes.WaitMs(2, now) == 0) classes.Sent(2, now);
    now += classes.WaitMs(2, now);
    classes.Sent(2, now);  // the level at the safe level, 4100
    const double atLast = classes.LevelAt(2, now) * 20 / 19;
    EXPECT_EQ(classes.Update(c.change, now + 1000), c.limit);
    EXPECT_DOUBLE_EQ(classes.SafeLevel(2), c.safe);
    // Lowered only, and still counted from the last SNAC: the notice's
    // arrival is no SNAC.
    const double told = c.change.Class.Current == 0 ? atLast : c.change.Class.Current;
    EXPECT_NEAR(classes.LevelAt(2, now + 1000), (19 * std::min(atLast, told) + 1000) / 20, 1e-6);
  }
}

TEST(RateClasses, ANoticeWhileLimitedTellsOfAnotherDrop) {
  TRateClasses classes = MessageClasses(1000);
  EXPECT_TRUE(classes.Update({3, {2, 20, 5100, 5000, 4000, 3000, 3900, 6000}}, 1000));
  // A SNAC on its way when the first drop was told: dropped too, above the limit.
  EXPECT_TRUE(classes.Update({3, {2, 20, 5100, 5000, 4000, 3000, 4020, 6000}}, 1100));
  EXPECT_DOUBLE_EQ(classes.SafeLevel(2), 5200);
  EXPECT_FALSE(classes.Update({4, {2, 20, 5100, 5000, 4000, 3000, 5150, 6000}}, 40000));
  EXPECT_DOUBLE_EQ(classes.SafeLevel(2), 4100);
}

TEST(RateClasses, AWarningOfAnEarlierSnacDoesNotRaiseTheEstimate) {
  // The server warns (below the alert level) of the 4th of a burst; by the time
  // the warning arrives the client has sent three more, which its level does
  // not count yet.
  TRateClasses classes = MessageClasses(1000);
  ServerLevel server{6000, 1000};
  std::uint32_t now = 1000;
  double warned = 0;
  while (classes.WaitMs(2, now) == 0) {
    classes.Sent(2, now);
    const double level = server.Arrive(now);
    if (warned == 0 && level < 5000) warned = level;
  }
  ASSERT_GT(warned, server.level);
  now += 50;
  classes.Update({2, {2, 20, 5100, 5000, 4000, 3000, static_cast<std::uint32_t>(warned), 6000}},
                 now);
  now += classes.WaitMs(2, now);
  classes.Sent(2, now);
  EXPECT_GE(server.Arrive(now), 4000);
  // A level below the estimate is the server's truth and is taken.
  classes.Update({2, {2, 20, 5100, 5000, 4000, 3000, 4050, 6000}}, now);
  EXPECT_DOUBLE_EQ(classes.LevelAt(2, now), (19 * 4050.0) / 20);
}

TEST(RateClasses, WaitLongerThanTheTickCountHoldsAtItsLongest) {
  // A server's window of 2^20 with the level far below the limit: the wait
  // (about 2^32 ms) does not fit the tick count and must not wrap to nothing.
  TRateClasses classes;
  classes.Reset(*icq::ParseRateInfo(Str(Cat({Be16(1),
                                             Record(2, 1u << 20, 4097, 4097, 4097, 0, 1, 6000,
                                                    false),
                                             Be16(2), Be16(1), HexBytes("0004 0006")}))),
                0);
  EXPECT_EQ(classes.WaitMs(2, 0), 0xFFFFFFFFu);
}

// A pacer on a hand-driven clock whose sink records the FLAPs.
struct PacerRig {
  icq::ManualClock clock{5000};
  std::vector<SentFlap> sent;
  std::optional<std::uint32_t> armed;
  std::uint32_t waited = 0;
  bool stop = false;
  std::unique_ptr<TSendPacer> pacer = std::make_unique<TSendPacer>(
      clock,
      [this](const std::uint8_t* data, std::size_t length) {
        SentFlap f;
        f.Channel = data[1];
        f.Sequence = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
        f.Data.assign(data + 6, data + length);
        sent.push_back(f);
        if (stop) pacer.reset();
        return !stop;
      },
      [this](std::uint32_t delay) { armed = delay; }, [this] { armed.reset(); },
      [this](std::uint32_t delay) {
        waited += delay;
        clock.SetTickMs(clock.TickMs() + delay);
      });

  void Snac(std::uint16_t seq, std::uint16_t family, std::uint16_t subtype) {
    const Bytes flap = Cat({HexBytes("2a 02"), Be16(seq), Be16(10), Be16(family), Be16(subtype),
                            HexBytes("0000 00000000")});
    last = pacer->Send(flap.data(), flap.size());
  }
  void Flap(std::uint16_t seq, std::uint8_t channel) {
    const Bytes flap = Cat({HexBytes("2a"), Bytes{channel}, Be16(seq), Be16(0)});
    last = pacer->Send(flap.data(), flap.size());
  }
  void Advance(std::uint32_t ms) { clock.SetTickMs(clock.TickMs() + ms); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const SentFlap& f : sent) out.push_back(f.Name() + "#" + std::to_string(f.Sequence));
    sent.clear();
    return out;
  }
  TSendPacer::TResult last{};
};

using Names = std::vector<std::string>;

TEST(SendPacer, UnpacedConnectionSendsAtOnce) {
  PacerRig rig;
  for (std::uint16_t i = 0; i < 50; ++i) rig.Snac(100 + i, 4, 6);
  EXPECT_EQ(rig.sent.size(), 50u);
  EXPECT_EQ(rig.sent.back().Sequence, 149);
  EXPECT_EQ(rig.pacer->Queued(), 0u);
  EXPECT_EQ(rig.pacer->DelayFor(4, 6), 0u);
}

TEST(SendPacer, HoldsInOrderLetsKeepAlivesPassAndRestampsSequences) {
  PacerRig rig;
  rig.pacer->SetRates(*icq::ParseRateInfo(Str(TwoClasses(false))));
  std::uint16_t seq = 10;
  for (int i = 0; i < 7; ++i) rig.Snac(seq++, 4, 6);
  EXPECT_EQ(rig.sent.size(), 7u);
  rig.sent.clear();
  rig.Snac(seq++, 4, 6);  // #17: the class needs a pause now
  EXPECT_EQ(rig.last, TSendPacer::TResult::Queued);
  rig.Snac(seq++, 3, 4);  // #18: of no class, but behind it
  EXPECT_EQ(rig.last, TSendPacer::TResult::Queued);
  ASSERT_TRUE(rig.armed);
  const std::uint32_t wait = *rig.armed;
  EXPECT_GT(wait, 0u);
  EXPECT_EQ(rig.pacer->DelayFor(4, 6), wait);
  rig.Flap(seq++, 5);  // #19: keep-alive goes at once, taking the next number
  EXPECT_EQ(rig.Names(), (Names{"ch5#17"}));
  rig.Advance(wait - 1);
  EXPECT_TRUE(rig.pacer->Release());
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_EQ(rig.armed, std::optional<std::uint32_t>(1));
  rig.Advance(1);
  EXPECT_TRUE(rig.pacer->Release());
  EXPECT_EQ(rig.Names(), (Names{"04/06#18", "03/04#19"}));
  EXPECT_FALSE(rig.armed);
  // Nothing waits: numbers run on as built.
  rig.Flap(seq++, 5);
  EXPECT_EQ(rig.Names(), (Names{"ch5#20"}));
}

TEST(SendPacer, BoundedQueueTellsOfOverflow) {
  PacerRig rig;
  rig.pacer->SetRates(*icq::ParseRateInfo(Str(TwoClasses(false))));
  int overflows = 0;
  rig.pacer->OnOverflow = [&](std::uint16_t family, std::uint16_t subtype) {
    EXPECT_EQ(family << 16 | subtype, 0x00040006);
    ++overflows;
  };
  for (std::size_t i = 0; i < 7 + TSendPacer::kMaxQueued + 3; ++i) rig.Snac(1, 4, 6);
  EXPECT_EQ(rig.pacer->Queued(), TSendPacer::kMaxQueued);
  EXPECT_EQ(overflows, 3);
  EXPECT_EQ(rig.last, TSendPacer::TResult::Dropped);
}

TEST(SendPacer, FlushSendsWhatTheBoundAllowsAndForgetsTheRest) {
  PacerRig rig;
  rig.pacer->SetRates(*icq::ParseRateInfo(Str(TwoClasses(false))));
  for (int i = 0; i < 12; ++i) rig.Snac(1, 4, 6);
  EXPECT_EQ(rig.sent.size(), 7u);
  // The next ones need about 4.4 s each: a bound of 10 s lets two more go.
  EXPECT_EQ(rig.pacer->Flush(10000), 3u);
  EXPECT_EQ(rig.sent.size(), 9u);
  EXPECT_LE(rig.waited, 10000u);
  EXPECT_EQ(rig.pacer->Queued(), 0u);
  EXPECT_FALSE(rig.pacer->Paced());  // forgotten with the connection
}

TEST(SendPacer, SinkThatEndsThePacerStopsIt) {
  PacerRig rig;
  rig.pacer->SetRates(*icq::ParseRateInfo(Str(TwoClasses(false))));
  for (int i = 0; i < 9; ++i) rig.Snac(1, 4, 6);
  rig.stop = true;
  rig.Advance(60000);
  TSendPacer* pacer = rig.pacer.get();
  EXPECT_FALSE(pacer->Release());  // freed by its sink after the first packet
  EXPECT_EQ(rig.sent.size(), 8u);
  EXPECT_EQ(rig.pacer, nullptr);
}

}  // namespace
}  // namespace pelnor::testing
