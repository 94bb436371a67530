// Reply selection on synthetic brains: the literal scan against the indexed
// one, both against a plain pass over the brain's bytes; loading a large brain
// file against reading its bytes; and the memory the loaded brain takes.
//
//   build/<dir>/bench/bench_brain_selection
//
// Every brain and input comes from a fixed seed. Times are thread CPU time;
// selection times are per input, and the summary printed at the end compares
// medians over the same inputs.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/brain/brain.h"
#include "app/brain/brain_file.h"
#include "app/brain/selection_fast.h"
#include "app/brain/selection_reference.h"
#include "app/core/file_io.h"
#include "bench/synthetic_brain.h"

namespace pelnor {
namespace {

constexpr int kInputs = 20;

using bench::MakeBrain;

struct Fixture {
  Brain brain;
  std::vector<std::string> inputs;
};

Fixture& FixtureFor(std::size_t lines) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[lines];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->brain.Assign(MakeBrain(lines));
    slot->inputs = bench::MakeInputs(slot->brain.Lines(), kInputs);
  }
  return *slot;
}

// Median seconds per input, by benchmark name, for the summary.
std::map<std::string, double>& Medians() {
  static std::map<std::string, double> medians;
  return medians;
}

// Thread CPU time: the machine is shared, and wall time would count the
// others' work too.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <typename Select>
void TimePerInput(benchmark::State& state, const std::string& name, const Fixture& f,
                  Select select) {
  std::vector<double> samples;
  for (auto _ : state) {
    for (const auto& input : f.inputs) {
      const double start = CpuSeconds();
      select(input);
      samples.push_back(CpuSeconds() - start);
    }
  }
  const double median = Median(samples);
  state.counters["median_ms"] = median * 1e3;
  state.SetItemsProcessed(static_cast<int64_t>(samples.size()));
  Medians()[name + "/" + std::to_string(state.range(0))] = median;
}

void BM_Literal(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  TimePerInput(state, "literal", f, [&](const std::string& input) {
    SelectionState s;
    ReplyGenerator g;
    SelectReplyReference(f.brain.Lines(), input, s, g);
    benchmark::DoNotOptimize(s.QuestionIndex);
  });
}

void BM_Fast(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  ReplySelector selector;
  TimePerInput(state, "fast", f, [&](const std::string& input) {
    SelectionState s;
    ReplyGenerator g;
    selector.Select(f.brain, input, s, g);
    benchmark::DoNotOptimize(s.QuestionIndex);
  });
}

// The same, then the chosen question's three runners-up, as the operator's
// explanation asks for them after the answer is sent.
void BM_FastExplain(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  ReplySelector selector;
  std::vector<RankedQuestion> ranking;
  TimePerInput(state, "explain", f, [&](const std::string& input) {
    SelectionState s;
    ReplyGenerator g;
    selector.Select(f.brain, input, s, g);
    selector.RankLast(f.brain, ranking, 4);
    benchmark::DoNotOptimize(ranking.data());
  });
}

// Reads every byte of every line once: the floor for any selection that
// looks at the whole brain.
void BM_PlainPass(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  std::vector<double> samples;
  for (auto _ : state) {
    const double start = CpuSeconds();
    uint64_t sum = 0;
    for (const auto& line : f.brain.Lines())
      for (const char c : line) sum += static_cast<unsigned char>(c);
    benchmark::DoNotOptimize(sum);
    samples.push_back(CpuSeconds() - start);
  }
  const double median = Median(samples);
  state.counters["median_ms"] = median * 1e3;
  Medians()["plain/" + std::to_string(state.range(0))] = median;
}

// A brain file of about 100 MB in the temporary directory, written once.
const std::string& BigFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelnor_bench_brain_" +
                    std::to_string(::getpid()) + ".txt";
    WriteBrainFile(p, MakeBrain(1'000'000));
    std::atexit([] { std::remove(BigFile().c_str()); });
    return p;
  }();
  return path;
}

// Bytes the heap hands out, mapped blocks included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Reading the file's bytes and loading it as a brain, alternately, so that
// both meet the same page cache and the same free memory. Freeing a million
// lines leaves glibc's consolidation to the next large allocation, so each
// round trims the heap outside the timed parts.
void BM_LoadVersusRead(benchmark::State& state) {
  const std::string& path = BigFile();
  std::vector<double> reads, loads;
  double memory = 0;
  double size = 0;
  for (auto _ : state) {
    double start = CpuSeconds();
    {
      auto bytes = ReadWholeFile(path);
      benchmark::DoNotOptimize(bytes->data());
      reads.push_back(CpuSeconds() - start);
      size = static_cast<double>(bytes->size());
    }
    malloc_trim(0);
    const std::size_t before = HeapInUse();
    start = CpuSeconds();
    {
      auto brain = std::make_unique<Brain>();
      LoadBrainFile(path, *brain);
      loads.push_back(CpuSeconds() - start);
      ReplySelector selector;  // its tables are part of what selection needs
      memory = static_cast<double>(HeapInUse() - before);
    }
    malloc_trim(0);
  }
  state.counters["read_ms"] = Median(reads) * 1e3;
  state.counters["load_ms"] = Median(loads) * 1e3;
  state.counters["memory_MB"] = memory / 1e6;
  Medians()["read"] = Median(reads);
  Medians()["load"] = Median(loads);
  Medians()["memory"] = memory;
  Medians()["file_bytes"] = size;
}

BENCHMARK(BM_PlainPass)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fast)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_FastExplain)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Literal)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Literal)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVersusRead)->Iterations(7)->Unit(benchmark::kMillisecond);

void PrintSummary() {
  auto& m = Medians();
  auto ratio = [&](const std::string& a, const std::string& b) {
    return m.count(a) && m.count(b) && m[b] > 0 ? m[a] / m[b] : 0.0;
  };
  std::printf("\nSummary (medians per input):\n");
  for (const char* n : {"1000", "10000", "100000"})
    if (m.count(std::string("literal/") + n))
      std::printf("  %7s lines: literal / fast = %8.0fx\n", n,
                  ratio(std::string("literal/") + n, std::string("fast/") + n));
  for (const char* n : {"1000", "10000", "100000", "1000000"})
    if (m.count(std::string("fast/") + n))
      std::printf("  %7s lines: fast / plain pass = %6.2fx (fast %.3f ms, plain %.3f ms)\n", n,
                  ratio(std::string("fast/") + n, std::string("plain/") + n),
                  m[std::string("fast/") + n] * 1e3, m[std::string("plain/") + n] * 1e3);
  for (const char* n : {"1000", "10000", "100000", "1000000"})
    if (m.count(std::string("explain/") + n))
      std::printf(
          "  %7s lines: selection and runners-up / selection = %5.2fx (%.3f ms / %.3f ms)\n", n,
          ratio(std::string("explain/") + n, std::string("fast/") + n),
          m[std::string("explain/") + n] * 1e3, m[std::string("fast/") + n] * 1e3);
  if (m.count("load") && m.count("read"))
    std::printf("  load / read bytes = %.2fx (%.0f ms / %.0f ms)\n", ratio("load", "read"),
                m["load"] * 1e3, m["read"] * 1e3);
  if (m.count("memory") && m.count("file_bytes"))
    std::printf("  memory / file size = %.2fx (%.0f MB for %.0f MB)\n",
                m["memory"] / m["file_bytes"], m["memory"] / 1e6, m["file_bytes"] / 1e6);
}

}  // namespace
}  // namespace pelnor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pelnor::PrintSummary();
  return 0;
}
