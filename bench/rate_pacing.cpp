// A burst of 40 answers against a service that enforces today's message class
// (window 20, clear 5100, alert 5000, limit 4000, disconnect 3000, max 6000),
// on virtual time: the real TICQClient on a scripted connection, its pacer on
// a hand-driven clock, and the service's rule (the tests' RateEnforcer) fed
// with each SNAC's arrival, after a network delay drawn between 0 and
// --jitter_ms (1000 by default) and kept in order as TCP keeps it.
//
//   build/<dir>/bench/bench_rate_pacing [--messages=40] [--jitter_ms=1000]
//
// Prints the answers' total time (from the burst to the last answer leaving)
// against the shortest time the class allows (the level held exactly at the
// limit level), the rate reached, and the SNACs the service dropped and the
// sessions it closed. The goal: no drop, no close, at least 85% of the rate.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "icq/client/icq_client.h"
#include "icq/codec/clock.h"
#include "support/fake_flap_connection.h"
#include "support/oscar_rates.h"

namespace pelnor {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::FakeFlapConnection;
using testing::HexBytes;
using testing::TextBytes;
using testing::Tlv;

int g_messages = 40;
std::uint32_t g_jitterMs = 1000;

// The shortest time for `count` messages from the max level, the level held
// exactly at the limit level.
double ShortestMs(const testing::RateLimits& c, int count) {
  double level = c.max, t = 0;
  const double w = c.window;
  for (int i = 0; i < count; ++i) {
    const double dt = std::max(0.0, w * c.limit - (w - 1) * level);
    t += dt;
    level = std::min<double>(c.max, ((w - 1) * level + dt) / w);
  }
  return t;
}

struct Outcome {
  double totalMs = 0;
  int drops = 0;
  int closes = 0;
  int answers = 0;
  double lowest = 0;
};

Outcome RunBurst(const testing::RateLimits& limits) {
  icq::ManualClock clock{1000};
  auto main = std::make_unique<FakeFlapConnection>();
  FakeFlapConnection* net = main.get();
  icq::TICQClient client(std::move(main), std::make_unique<FakeFlapConnection>());
  client.SetPacingClock(clock, [&clock](std::uint32_t ms) { clock.SetTickMs(clock.TickMs() + ms); });
  client.UIN = 2001;
  client.Password = "pw";
  client.DisableDirectConnections = true;

  // The login up to the rates, which the service answers with its classes.
  client.Login(0, false);
  net->InjectHello();
  net->InjectFlap(4, Cat({Tlv(1, TextBytes("2001")), Tlv(5, TextBytes("10.0.0.2:5191")),
                          Tlv(6, HexBytes("c0 0c 1e"))}));
  net->InjectHello();
  net->InjectSnac(1, 3, HexBytes("0001 0004"));
  net->InjectSnac(1, 0x13, HexBytes("0004"));
  testing::RateEnforcer service(limits, clock.TickMs());
  const std::string announcement = service.Announcement();
  net->InjectSnac(1, 7, Bytes(announcement.begin(), announcement.end()));
  net->InjectSnac(9, 3, {});
  net->TakeSent();

  std::mt19937 random(1);
  std::uniform_int_distribution<std::uint32_t> delay(0, g_jitterMs);
  double lastArrival = clock.TickMs();
  Outcome out;
  const std::uint32_t start = clock.TickMs();
  std::uint32_t lastDeparture = start;
  const auto deliver = [&] {
    for (const testing::SentFlap& flap : net->TakeSent()) {
      if (flap.Channel != 2) continue;
      const double arrival =
          std::max(lastArrival, static_cast<double>(clock.TickMs()) + delay(random));
      lastArrival = arrival;
      std::string notice;
      const auto verdict =
          service.Arrive(static_cast<std::uint32_t>(flap.Family()) << 16 | flap.Subtype(),
                         arrival, notice);
      if (verdict == testing::RateEnforcer::Verdict::kDrop) ++out.drops;
      if (verdict == testing::RateEnforcer::Verdict::kClose) ++out.closes;
      if (flap.IsSnac(4, 6)) {
        ++out.answers;
        lastDeparture = clock.TickMs();
      }
    }
  };
  for (int i = 0; i < g_messages; ++i) client.SendICQMessage(3000 + i, "answer");
  deliver();
  while (client.QueuedSends() > 0) {
    clock.SetTickMs(clock.TickMs() + client.MainPaceTimer().GetInterval());
    client.MainPaceTimer().Timer();
    deliver();
  }
  out.totalMs = lastDeparture - start;
  out.lowest = service.Lowest();
  return out;
}

void BM_RateBurst(benchmark::State& state) {
  const testing::RateLimits limits;  // today's message class
  Outcome out;
  for (auto _ : state) out = RunBurst(limits);
  const double shortest = ShortestMs(limits, g_messages);
  state.counters["answers"] = out.answers;
  state.counters["total_s"] = out.totalMs / 1000;
  state.counters["shortest_s"] = shortest / 1000;
  state.counters["rate_pct"] = 100 * shortest / out.totalMs;
  state.counters["drops"] = out.drops;
  state.counters["closes"] = out.closes;
  std::printf(
      "%d answers: %.1f s, the class allows %.1f s at the shortest: %.1f%% of its rate; "
      "lowest level seen by the service %.0f ms (limit %u); %d dropped, %d sessions closed\n",
      out.answers, out.totalMs / 1000, shortest / 1000, 100 * shortest / out.totalMs, out.lowest,
      limits.limit, out.drops, out.closes);
}

}  // namespace
}  // namespace pelnor

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--messages=", 11) == 0)
      pelnor::g_messages = std::max(1, std::atoi(argv[i] + 11));
    if (std::strncmp(argv[i], "--jitter_ms=", 12) == 0)
      pelnor::g_jitterMs = static_cast<std::uint32_t>(std::max(0, std::atoi(argv[i] + 12)));
  }
  benchmark::RegisterBenchmark("BM_RateBurst", pelnor::BM_RateBurst)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
