// The window's log laying out a stranger's long line without spaces: one entry
// of 8 KB and of 64 KB appended to a shown log and painted, and a flood of 200
// such entries. Goal: each entry within 20 ms whatever its size (before the cut,
// a 64 KB line took about 1.4 s), so that the answers, which run on the same
// thread, never wait on the log.
//
//   QT_QPA_PLATFORM=offscreen bench_log_layout [benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include "app/ui/log_view.h"

namespace {

void BM_LongLine(benchmark::State& state) {
  pelnor::ui::LogView log;
  log.resize(800, 600);
  log.show();
  const QString line(static_cast<qsizetype>(state.range(0)), QLatin1Char('x'));
  for (auto _ : state) {
    log.Append(line);
    log.viewport()->repaint();
  }
}

void BM_Flood(benchmark::State& state) {
  const QString line(65536, QLatin1Char('x'));
  for (auto _ : state) {
    pelnor::ui::LogView log;
    log.resize(800, 600);
    log.show();
    for (int i = 0; i < 200; ++i) {
      log.Append(line);
      QApplication::processEvents();
    }
  }
}

BENCHMARK(BM_LongLine)->Arg(8 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
