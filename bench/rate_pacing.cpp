// The bot's answers against a service that enforces today's message class
// (window 20, clear 5100, alert 5000, limit 4000, disconnect 3000, max 6000)
// and, like servers of today, checks the idle class every second as if a SNAC
// came then, sending (01,0A) code 3 with the last SNAC's level when that would
// be limited and code 4 when clear again (the tests' RateEnforcer). All on
// virtual time: the real bot driver and its client on a scripted connection,
// every timer and the pacer on a hand-driven clock, and each packet carried
// after a random network delay between 0 and --jitter_ms (1000 by default),
// kept in order both ways as TCP keeps it.
//
//   build/<dir>/bench/bench_rate_pacing [--messages=40] [--stored=70] [--jitter_ms=1000]
//
// Two runs: a burst of live messages from as many senders a minute after the
// login, and stored messages that the service delivers on the login's
// request. Each prints the answers' total time (from the first message
// reaching the bot to the last answer leaving) against the shortest time the
// class allows from the level the first message finds (as many at once as the
// level lets go, then each with the level exactly at the limit), the rate
// reached, what the service dropped and whether it closed the session, its
// notices, and the answers that waited past the bot's age bound. The goal: at
// least 90% of the rate, no drop, no close, nothing expired.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "app/bot/bot_driver.h"
#include "app/bot/driver_icq_client.h"
#include "app/brain/brain_in_use.h"
#include "icq/client/icq_client.h"
#include "icq/codec/clock.h"
#include "icq/codec/codepage.h"
#include "support/fake_flap_connection.h"
#include "support/oscar_rates.h"

namespace pelnor {
namespace {

using testing::Be16;
using testing::Bytes;
using testing::Cat;
using testing::FakeFlapConnection;
using testing::HexBytes;
using testing::LStr;
using testing::TextBytes;
using testing::Tlv;

int g_messages = 40;
int g_stored = 70;
std::uint32_t g_jitterMs = 1000;

constexpr std::uint32_t kBot = 2001;
constexpr double kNever = std::numeric_limits<double>::infinity();

Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Le32(std::uint32_t v) {
  return Cat({Le16(static_cast<std::uint16_t>(v)), Le16(static_cast<std::uint16_t>(v >> 16))});
}

// (04,07): a channel-1 message "hi" from `from`.
Bytes LiveMessage(std::uint32_t from) {
  const Bytes text = TextBytes("hi");
  const Bytes data = Cat({HexBytes("0501 0001 01 0101"),
                          Be16(static_cast<std::uint16_t>(text.size() + 4)), Be16(0), Be16(0),
                          text});
  return Cat({Bytes(8, 0x11), Be16(1), LStr(std::to_string(from)), HexBytes("0000 0001"),
              Tlv(0x0006, HexBytes("00000000")), Tlv(0x0002, data)});
}

// (15,03): a stored message "hi" from `from` (reply 0x41), or the end (0x42).
Bytes MetaReply(std::uint16_t type, const Bytes& data) {
  const Bytes chunk = Cat({Le32(kBot), Le16(type), Le16(2), data});
  return Tlv(1, Cat({Le16(static_cast<std::uint16_t>(chunk.size())), chunk}));
}
Bytes StoredMessage(std::uint32_t from, int minute) {
  const auto at = static_cast<std::uint8_t>(minute);
  return MetaReply(0x41, Cat({Le32(from), Le16(2010), Bytes{7, 3, 14, at}, Bytes{1, 0}, Le16(3),
                              TextBytes("hi"), Bytes{0}}));
}

// A driver timer on the virtual clock: due its interval after it was enabled.
class SimTimer final : public DriverTimer {
 public:
  explicit SimTimer(const icq::ManualClock& clock) : clock_(clock) {}
  void SetInterval(std::chrono::milliseconds interval) override { interval_ = interval; }
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    if (enabled && !enabled_) armedAt_ = clock_.TickMs();
    enabled_ = enabled;
  }
  bool Enabled() const override { return enabled_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }
  double Due() const {
    return enabled_ ? static_cast<double>(armedAt_) + static_cast<double>(interval_.count())
                    : kNever;
  }
  void Fire() {
    // Periodic: due again an interval later unless the handler stops it.
    armedAt_ = clock_.TickMs();
    auto handler = handler_;
    if (handler) handler();
  }

 private:
  const icq::ManualClock& clock_;
  std::chrono::milliseconds interval_{1000};
  bool enabled_ = true;
  std::uint32_t armedAt_ = 0;
  std::function<void()> handler_;
};

class BenchView final : public BotEvents {
 public:
  void AppendLog(const std::string& line) {
    if (line.find(icq::codepage::fromUtf8("ждал дольше")) != std::string::npos) ++expired;
    if (line.find(icq::codepage::fromUtf8("Сервер предупреждает")) != std::string::npos)
      ++warnings;
    if (line.find(icq::codepage::fromUtf8("Сервер отбросил")) != std::string::npos) ++limits;
  }
  void Logged(const LogRecord& record) override { AppendLog(record.text); }
  static ConnectionSettings Fields() {
    ConnectionSettings f;
    f.uin = std::to_string(kBot);
    f.password = "pw";
    f.icqPort = "5190";
    return f;
  }
  int expired = 0, warnings = 0, limits = 0;
};

struct Outcome {
  int answers = 0;
  double totalMs = 0;
  double shortestMs = 0;
  int drops = 0, closes = 0, notices = 0;
  int warnings = 0, limits = 0, expired = 0;
  double lowest = 0;
};

// One run; `live` messages a minute after the login, or `stored` ones
// delivered on its request.
Outcome Run(const testing::RateLimits& limits, int live, int stored) {
  icq::ManualClock clock{1000};
  auto mainConnection = std::make_unique<FakeFlapConnection>();
  FakeFlapConnection* net = mainConnection.get();
  auto icqClient = std::make_unique<icq::TICQClient>(std::move(mainConnection),
                                                     std::make_unique<FakeFlapConnection>());
  icq::TICQClient& client = *icqClient;
  client.DisableDirectConnections = true;
  client.SetPacingClock(clock,
                        [&clock](std::uint32_t ms) { clock.SetTickMs(clock.TickMs() + ms); });
  std::vector<SimTimer*> timers;
  BenchView view;
  BrainInUse bot;
  bot.brain().Assign({"Q hi", "A hello"});
  DriverOptions options;
  options.Clock = &clock;
  BotDriver driver(
      bot, view, BenchView::Fields, std::make_unique<TicqDriverClient>(std::move(icqClient)),
      [&] {
        auto timer = std::make_unique<SimTimer>(clock);
        timers.push_back(timer.get());
        return timer;
      },
      options);

  testing::RateEnforcer service(limits, clock.TickMs());
  std::mt19937 random(1);
  std::uniform_int_distribution<std::uint32_t> delay(0, g_jitterMs);
  struct Packet {
    double at;
    std::uint16_t family, subtype;
    Bytes body;
  };
  std::deque<Packet> down;  // to the bot, in order
  double downLast = 0;
  struct Arrival {
    double at;
    testing::SentFlap flap;
  };
  std::deque<Arrival> up;  // to the service, in order
  double upLast = 0;
  Outcome out;
  double lastDeparture = 0;
  double start = kNever;
  const auto now = [&] { return static_cast<double>(clock.TickMs()); };
  const auto collect = [&] {
    for (testing::SentFlap& flap : net->TakeSent()) {
      if (flap.IsSnac(4, 6)) lastDeparture = now();
      upLast = std::max(upLast, now() + delay(random));
      up.push_back({upLast, std::move(flap)});
    }
  };
  const auto toBot = [&](std::uint16_t family, std::uint16_t subtype, Bytes body) {
    downLast = std::max(downLast, now() + delay(random));
    down.push_back({downLast, family, subtype, std::move(body)});
  };

  // The login, answered at once: the classes, then the last reply.
  driver.ToggleConnection();
  net->InjectHello();
  net->InjectFlap(4, Cat({Tlv(1, TextBytes(std::to_string(kBot))),
                          Tlv(5, TextBytes("10.0.0.2:5191")), Tlv(6, HexBytes("c0 0c 1e"))}));
  net->InjectHello();
  net->InjectSnac(1, 3, HexBytes("0001 0004"));
  net->InjectSnac(1, 0x13, HexBytes("0004"));
  const std::string announcement = service.Announcement();
  net->InjectSnac(1, 7, Bytes(announcement.begin(), announcement.end()));
  net->InjectSnac(9, 3, {});
  collect();

  double startLevel = 0;
  const double liveAt = now() + 60000;
  bool liveSent = live == 0;
  const int expected = live + stored;
  const double end = now() + 3600000;
  while (out.closes == 0) {
    if (out.answers == expected && driver.WaitingReplies() == 0 && client.QueuedSends() == 0 &&
        up.empty())
      break;
    double pace = client.QueuedSends() > 0 ? now() + client.MessageSendDelay() : kNever;
    double timer = kNever;
    SimTimer* due = nullptr;
    for (SimTimer* t : timers) {
      if (t->Due() < timer) {
        timer = t->Due();
        due = t;
      }
    }
    const double next = std::min({up.empty() ? kNever : up.front().at,
                                   service.NextIdleCheck(), down.empty() ? kNever : down.front().at,
                                   liveSent ? kNever : liveAt, pace, timer});
    if (next > end) break;
    clock.SetTickMs(static_cast<std::uint32_t>(std::max(next, now())));
    if (!up.empty() && up.front().at <= next) {
      const testing::SentFlap flap = std::move(up.front().flap);
      up.pop_front();
      if (flap.Channel != 2) continue;
      std::string notice;
      const auto verdict = service.Arrive(
          static_cast<std::uint32_t>(flap.Family()) << 16 | flap.Subtype(), now(), notice);
      if (!notice.empty()) {
        ++out.notices;
        toBot(1, 0x0A, Bytes(notice.begin(), notice.end()));
      }
      if (verdict == testing::RateEnforcer::Verdict::kClose) ++out.closes;
      if (verdict != testing::RateEnforcer::Verdict::kPass) {
        out.drops += verdict == testing::RateEnforcer::Verdict::kDrop ? 1 : 0;
        continue;
      }
      if (flap.IsSnac(4, 6)) ++out.answers;
      const Bytes body = flap.Body();
      // (15,02): TLV 1 with the chunk length, the UIN and the command (little-endian).
      if (flap.IsSnac(0x15, 2) && body.size() >= 12 && body[10] == 0x3C) {
        for (int i = 0; i < stored; ++i) toBot(0x15, 3, StoredMessage(3000 + i, i % 60));
        toBot(0x15, 3, MetaReply(0x42, Bytes{0}));
      }
    } else if (service.NextIdleCheck() <= next) {
      for (const std::string& notice : service.Idle(now())) {
        ++out.notices;
        toBot(1, 0x0A, Bytes(notice.begin(), notice.end()));
      }
    } else if (!down.empty() && down.front().at <= next) {
      Packet packet = std::move(down.front());
      down.pop_front();
      if (packet.family == 0x15 && start == kNever) {
        start = now();
        startLevel = service.LevelAt(start);
      }
      net->InjectSnac(packet.family, packet.subtype, packet.body);
    } else if (!liveSent && liveAt <= next) {
      liveSent = true;
      start = now();
      startLevel = service.LevelAt(start);
      for (int i = 0; i < live; ++i) net->InjectSnac(4, 7, LiveMessage(3000 + i));
    } else if (pace <= next) {
      client.MainPaceTimer().Timer();
    } else if (due != nullptr) {
      due->Fire();
    }
    collect();
  }
  out.totalMs = lastDeparture - start;
  out.shortestMs = ShortestRateMs(limits, expected, startLevel);
  out.lowest = service.Lowest();
  out.warnings = view.warnings;
  out.limits = view.limits;
  out.expired = view.expired;
  return out;
}

void Report(benchmark::State& state, const char* what, const Outcome& out,
            const testing::RateLimits& limits) {
  state.counters["answers"] = out.answers;
  state.counters["total_s"] = out.totalMs / 1000;
  state.counters["shortest_s"] = out.shortestMs / 1000;
  state.counters["rate_pct"] = 100 * out.shortestMs / out.totalMs;
  state.counters["drops"] = out.drops;
  state.counters["closes"] = out.closes;
  state.counters["expired"] = out.expired;
  std::printf(
      "%s: %d answers in %.1f s, the class allows %.1f s at the shortest: %.1f%% of its rate; "
      "lowest level seen by the service %.0f ms (limit %u); %d dropped, %d sessions closed; "
      "%d notices (the bot logged %d warnings, %d limits); %d answers expired\n",
      what, out.answers, out.totalMs / 1000, out.shortestMs / 1000,
      100 * out.shortestMs / out.totalMs, out.lowest, limits.limit, out.drops, out.closes,
      out.notices, out.warnings, out.limits, out.expired);
}

void BM_RateBurst(benchmark::State& state) {
  const testing::RateLimits limits;  // today's message class
  Outcome out;
  for (auto _ : state) out = Run(limits, g_messages, 0);
  Report(state, "burst", out, limits);
}

void BM_RateStored(benchmark::State& state) {
  const testing::RateLimits limits;
  Outcome out;
  for (auto _ : state) out = Run(limits, 0, g_stored);
  Report(state, "stored", out, limits);
}

}  // namespace
}  // namespace pelnor

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--messages=", 11) == 0)
      pelnor::g_messages = std::max(1, std::atoi(argv[i] + 11));
    if (std::strncmp(argv[i], "--stored=", 9) == 0)
      pelnor::g_stored = std::max(1, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--jitter_ms=", 12) == 0)
      pelnor::g_jitterMs = static_cast<std::uint32_t>(std::max(0, std::atoi(argv[i] + 12)));
  }
  benchmark::RegisterBenchmark("BM_RateBurst", pelnor::BM_RateBurst)->Iterations(1);
  benchmark::RegisterBenchmark("BM_RateStored", pelnor::BM_RateStored)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
