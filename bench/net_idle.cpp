// Cost of idle connections: three connected sockets sit idle while the main
// thread runs its event loop; reports CPU seconds per idle second and thread
// wake-ups (context switches) per second for the whole process, then how long
// an incoming FLAP takes to reach its handler.
//
//   bench_net_idle [--idle_seconds=60] [benchmark flags]

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "icq/net/custom_socket.h"
#include "icq/net/icq_net.h"

namespace {

// Five seconds by default; main overrides it from --idle_seconds=.
int g_idleSeconds = 5;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed separately for user and system time, then combined. For
  // example, 1 s 500000 us of user time plus 0 s 250000 us of system time gives 1.75.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Context switches of every thread of the process: each is a wake-up.
long long ContextSwitches() {
  long long total = 0;
  // If /proc is unavailable this returns 0, so both readings are 0 and the wake-up rate is
  // reported as zero.
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    // This skips the "." and ".." directory entries.
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        // The number after the colon on each counter line is added to the total, for every thread
        // of the process.
        total += std::stoll(line.substr(line.find(':') + 1));
      }
    }
  }
  closedir(dir);
  return total;
}

// A listener that never accepts: the kernel completes the connects, and no
// server thread of ours adds wake-ups to the count.
struct Backlog {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  Backlog() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel pick a free loopback port, and getsockname reads the chosen one back.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A queue of 16 holds the three pending connects, because nothing ever accepts them.
    listen(fd, 16);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Backlog() { close(fd); }
};

void RunEventLoopFor(std::chrono::milliseconds span) {
  // The timer is parented to the application, and exec returns once quit fires after the span.
  QTimer::singleShot(static_cast<int>(span.count()), QCoreApplication::instance(),
                     &QCoreApplication::quit);
  QCoreApplication::exec();
}

void IdleConnections(benchmark::State& state) {
  Backlog backlog;
  for (auto _ : state) {
    // The sockets live only inside the iteration and are destroyed at its end.
    std::vector<icq::SocketPtr<icq::TEventSocket>> sockets;
    int connected = 0;
    for (int i = 0; i < 3; ++i) {
      auto s = icq::MakeSocket<icq::TEventSocket>();
      s->ProxyHost = "127.0.0.1";
      s->ProxyPort = backlog.port;
      s->PassThrough = true;
      s->_OnConnect = [&](void*) { ++connected; };
      s->Connect();
      sockets.push_back(std::move(s));
    }
    while (connected < 3) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    RunEventLoopFor(std::chrono::milliseconds(200));  // let start-up events settle

    const double cpu0 = CpuSeconds();
    const long long switches0 = ContextSwitches();
    const auto t0 = std::chrono::steady_clock::now();
    RunEventLoopFor(std::chrono::seconds(g_idleSeconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Each counter is divided by the measured wall time. For example, 0.05 CPU seconds over 5 idle
    // seconds gives 0.01.
    state.counters["cpu_s_per_idle_s"] = (CpuSeconds() - cpu0) / wall;
    state.counters["wakeups_per_s"] = static_cast<double>(ContextSwitches() - switches0) / wall;
    state.counters["idle_s"] = wall;
  }
}
BENCHMARK(IdleConnections)->Iterations(1)->Unit(benchmark::kSecond);

// Server side of the latency run: writes one FLAP whenever asked.
struct FlapServer {
  Backlog listener;
  int peer = -1;
  // accept blocks, so it must come after net.Connect has started the connection.
  void Accept() { peer = accept(listener.fd, nullptr, nullptr); }
  ~FlapServer() {
    if (peer >= 0) close(peer);
  }
};

void IncomingFlapLatency(benchmark::State& state) {
  FlapServer server;
  icq::TICQNet net;
  net.ICQServer = "127.0.0.1";
  net.ICQPort = server.listener.port;
  std::chrono::steady_clock::time_point handled;
  int packets = 0;
  net.OnHandlePkt = [&](const icq::TFlapHdr&, const std::uint8_t*) {
    handled = std::chrono::steady_clock::now();
    ++packets;
  };
  net.Connect();
  server.Accept();
  // One FLAP: 0x2A, channel 2, sequence 1, data length 4, then the four bytes "ping".
  const unsigned char flap[] = {0x2A, 2, 0, 1, 0, 4, 'p', 'i', 'n', 'g'};
  std::vector<double> micros;
  for (auto _ : state) {
    const int before = packets;
    const auto sent = std::chrono::steady_clock::now();
    // A short write ends the loop early, leaving fewer samples.
    if (write(server.peer, flap, sizeof flap) != static_cast<ssize_t>(sizeof flap)) break;
    while (packets == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double us = std::chrono::duration<double, std::micro>(handled - sent).count();
    micros.push_back(us);
    // With manual time, each iteration counts only the send-to-handler latency, not the loop's
    // overhead.
    state.SetIterationTime(us / 1e6);
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    // With 2000 samples, the median is index 1000 and p99 is index 1980 of the sorted list.
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(IncomingFlapLatency)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    // atoi turns a malformed value into 0.
    if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0) g_idleSeconds = std::atoi(argv[i] + 15);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // This gives the library's socket threads up to five seconds to finish before the process exits.
  icq::WaitForSocketThreads(std::chrono::seconds(5));
  return 0;
}
