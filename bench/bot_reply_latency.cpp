// What the client and the bot driver add to the reply selection: the real
// BotDriver with its TICQClient logs in to a loopback OSCAR service of this
// benchmark's own, which then writes messages to the bot and times its replies.
//
//   build/<dir>/bench/bench_bot_reply_latency [--messages=300] [--bursts=3]
//
// Latency: one message at a time; from the message's last byte written by the
// service to the reply's last byte read by it, against the same input's
// selection alone, run on the main thread just before and just after. Burst:
// 1,000 messages written at once; the time from the first byte written to the
// last reply read, against the selection alone of the same 1,000 inputs. The
// same road with a 10-line brain shows the client's and driver's own time.
//
// Wall times are what the goals speak of; the machine may be shared, so CPU
// times are given beside them: the selection's thread CPU time, and for the
// bot's side the process CPU time minus the service's own threads.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bot/bot_driver.h"
#include "app/bot/bot_events.h"
#include "app/brain/brain_in_use.h"
#include "app/brain/selection_fast.h"
#include "app/qt/product_driver.h"
#include "bench/synthetic_brain.h"
#include "icq/net/custom_socket.h"
#include "support/oscar_bytes.h"
#include "support/tcp_server.h"

namespace pelnor {
namespace {

namespace oscar = testing::oscar;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBrainLines = 100'000;
constexpr std::size_t kBurst = 1'000;
constexpr std::size_t kWarmUp = 10;
constexpr std::uint32_t kBotUin = 111111;
constexpr std::uint32_t kSenderUin = 222222;
constexpr std::chrono::seconds kLimit{120};

std::size_t g_messages = 300;
int g_bursts = 3;

double CpuOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double ThreadCpu() {
  return CpuOf(CLOCK_THREAD_CPUTIME_ID);
}
double ProcessCpu() {
  return CpuOf(CLOCK_PROCESS_CPUTIME_ID);
}
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The value below which `share` of the samples lie (0.5: the median).
double Quantile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(v.size()));
  return v[std::min(at, v.size() - 1)];
}

// The bot's log stays in memory, as a window keeps it; printing it would time
// the terminal.
class BenchView final : public BotEvents {
 public:
  void Logged(const LogRecord& record) override { last_ = record.text; }

  void MessageHandled(const MessageOutcome& outcome) override { lastMessage_ = outcome.text; }

  const std::string& LastLine() const { return last_; }
  // The text of the last message the bot handled.
  const std::string& LastMessage() const { return lastMessage_; }

 private:
  std::string last_, lastMessage_;
};

// A FLAP as the service reads it: the channel and the bytes after the header.
struct Flap {
  std::uint8_t channel = 0;
  std::string data;
};

std::optional<Flap> ReadFlap(testing::Peer& peer, std::chrono::milliseconds timeout) {
  const auto header = peer.Read(6, timeout);
  if (!header || static_cast<std::uint8_t>((*header)[0]) != 0x2A) return std::nullopt;
  const std::size_t length =
      static_cast<std::uint8_t>((*header)[4]) * 256u + static_cast<std::uint8_t>((*header)[5]);
  auto data = peer.Read(length, timeout);
  if (!data) return std::nullopt;
  return Flap{static_cast<std::uint8_t>((*header)[1]), std::move(*data)};
}

bool IsSnac(const Flap& flap, std::uint16_t family, std::uint16_t subtype) {
  return flap.channel == 2 && flap.data.size() >= 10 &&
         flap.data.compare(0, 4, oscar::U16(family) + oscar::U16(subtype)) == 0;
}

// (04,07) on channel 1 from kSenderUin: the text as 8-bit text (character set 3).
std::string IncomingMessage(std::uint32_t serial, const std::string& text, std::uint16_t seq) {
  const std::string fragments = oscar::U8(5) + oscar::U8(1) + oscar::Wstr(oscar::U8(1)) +
                                oscar::U8(1) + oscar::U8(1) +
                                oscar::Wstr(oscar::U16(3) + oscar::U16(0) + text);
  const std::string body = oscar::U32(serial) + oscar::U32(0) + oscar::U16(1) +
                           oscar::Bstr(std::to_string(kSenderUin)) + oscar::U16(0) + oscar::U16(0) +
                           oscar::Tlv(2, fragments);
  return oscar::Flap(2, seq, oscar::SnacHeader(4, 7, serial) + body);
}

// The benchmark's OSCAR service on two loopback ports. The login stage sends
// the client on to the messaging stage with a cookie; the messaging stage sets
// the session up, then writes what Post gets from a sender thread of its own
// and notes every reply (04,06) as it reads it, on its connection's thread.
// Construct and destroy it on the main thread; NextSequence belongs to that
// thread too, the other members may be called from any thread. `wake` runs on
// the service's threads when the session is online and when NotifyAt's count
// is reached.
class LoopbackService {
 public:
  // Noted when the last byte of a reply has been read.
  struct Reply {
    Clock::time_point at;
    double processCpu = 0;
    double readerCpu = 0;  // the reading thread's own, so far
  };
  // One Post: around the write of its bytes.
  struct Job {
    Clock::time_point start, end;
    double processCpu = 0;  // before the write
    double senderCpu = 0;   // the sender's own during the write
  };

  explicit LoopbackService(std::function<void()> wake)
      : wake_(std::move(wake)),
        messaging_([this](testing::Peer& peer) { ServeMessaging(peer); }),
        login_([this](testing::Peer& peer) { ServeLogin(peer); }),
        sender_([this] { SendLoop(); }) {}

  ~LoopbackService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    sender_.join();
  }

  std::uint16_t LoginPort() const { return login_.Port(); }

  bool Online() const {
    std::lock_guard lock(mutex_);
    return peer_ != nullptr;
  }

  // `wake` runs once `count` replies have arrived and every posted job is written.
  void NotifyAt(std::size_t count) {
    std::lock_guard lock(mutex_);
    notifyAt_ = count;
  }

  void Post(std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(bytes));
      ++posted_;
    }
    changed_.notify_all();
  }

  std::size_t Replies() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }
  bool Settled(std::size_t replies) const {
    std::lock_guard lock(mutex_);
    return replies_.size() >= replies && jobs_.size() == posted_;
  }
  Reply ReplyAt(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return replies_.at(i);
  }
  Job LastJob() const {
    std::lock_guard lock(mutex_);
    return jobs_.back();
  }
  // Main thread, once online: the next FLAP sequence number of the messaging
  // connection, for the bytes it posts.
  std::uint16_t NextSequence() { return seq_++; }

 private:
  static constexpr auto kReadLimit = std::chrono::hours(1);

  void ServeLogin(testing::Peer& peer) {
    std::uint16_t seq = 1;
    if (!peer.Write(oscar::Flap(1, seq++, oscar::U32(1)))) return;
    const auto ident = ReadFlap(peer, kLimit);
    if (!ident || ident->channel != 1) return;
    const std::string reply = oscar::Tlv(1, std::to_string(kBotUin)) +
                              oscar::Tlv(5, "127.0.0.1:" + std::to_string(messaging_.Port())) +
                              oscar::Tlv(6, kCookie);
    if (!peer.Write(oscar::Flap(4, seq++, reply))) return;
    peer.WaitClosed(kLimit);  // the client says goodbye and leaves
  }

  void ServeMessaging(testing::Peer& peer) {
    std::uint16_t seq = 1;
    auto snac = [&](std::uint16_t family, std::uint16_t subtype, const std::string& body) {
      return oscar::Flap(2, seq++, oscar::SnacHeader(family, subtype, 0) + body);
    };
    if (!peer.Write(oscar::Flap(1, seq++, oscar::U32(1)))) return;
    const auto cookie = ReadFlap(peer, kLimit);
    if (!cookie || cookie->channel != 1 || cookie->data.find(kCookie) == std::string::npos) return;
    // Families, their versions, one rate class and the privacy limits: the
    // client answers each and ends its set-up with (01,02).
    std::string families, versions;
    for (std::uint16_t family : {1, 2, 3, 4, 9, 0x13, 0x15}) {
      families += oscar::U16(family);
      versions += oscar::U16(family) + oscar::U16(family == 0x13 ? 4 : 1);
    }
    const std::string rates =
        oscar::U16(1) + oscar::U16(1) + std::string(31, '\0') + oscar::U16(1) + oscar::U16(0);
    if (!peer.Write(snac(1, 3, families) + snac(1, 0x18, versions) + snac(1, 7, rates) +
                    snac(9, 3, oscar::Tlv(1, oscar::U16(220)) + oscar::Tlv(2, oscar::U16(220)))))
      return;
    for (;;) {
      const auto flap = ReadFlap(peer, kLimit);
      if (!flap) return;
      if (IsSnac(*flap, 1, 2)) break;
    }
    {
      std::lock_guard lock(mutex_);
      peer_ = &peer;
      seq_ = seq;
    }
    changed_.notify_all();
    wake_();

    for (;;) {
      const auto flap = ReadFlap(peer, kReadLimit);
      if (!flap) break;
      if (!IsSnac(*flap, 4, 6)) continue;  // keep-alives
      const Reply reply{Clock::now(), ProcessCpu(), ThreadCpu()};
      std::unique_lock lock(mutex_);
      replies_.push_back(reply);
      if (replies_.size() != notifyAt_) continue;
      // The reply cannot overtake its message, but the sender may not have
      // noted the write yet.
      changed_.wait(lock, [&] { return jobs_.size() == posted_ || stopping_; });
      lock.unlock();
      wake_();
    }
    std::lock_guard lock(mutex_);
    peer_ = nullptr;
  }

  void SendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || (peer_ != nullptr && !queue_.empty()); });
      if (stopping_) return;
      std::string bytes = std::move(queue_.front());
      queue_.pop_front();
      testing::Peer* peer = peer_;
      lock.unlock();
      Job job;
      const double own = ThreadCpu();
      job.processCpu = ProcessCpu();
      job.start = Clock::now();
      peer->Write(bytes);
      job.end = Clock::now();
      job.senderCpu = ThreadCpu() - own;
      lock.lock();
      jobs_.push_back(job);
      changed_.notify_all();
    }
  }

  static constexpr const char* kCookie = "bench-cookie-0123456789abcdef";

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  testing::Peer* peer_ = nullptr;
  std::uint16_t seq_ = 0;
  bool stopping_ = false;
  std::deque<std::string> queue_;
  std::size_t posted_ = 0;
  std::size_t notifyAt_ = 0;
  std::vector<Job> jobs_;
  std::vector<Reply> replies_;
  testing::TcpServer messaging_;
  testing::TcpServer login_;
  std::thread sender_;
};

// Runs `start`, then the main thread's event loop until `done` holds; false
// when the limit passed first. The service's wake ends each wait for more
// events; the deadline is armed before `start`, so that nothing of the wait's
// own runs on the main thread while a message is under way.
bool RunUntil(const std::function<bool()>& done, const std::function<void()>& start = {},
              std::chrono::milliseconds limit = kLimit) {
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
  deadline.start(limit);
  if (start) start();
  while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

void WakeMainThread() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

ConnectionSettings BotSettings(std::uint16_t loginPort) {
  ConnectionSettings s;
  s.uin = std::to_string(kBotUin);
  s.password = "secret";
  s.icqPort = std::to_string(loginPort);
  s.server = "127.0.0.1";
  return s;
}

// The bot logged in to the service, shared by both benchmarks.
struct Session {
  LoopbackService service{WakeMainThread};
  BenchView view;
  BrainInUse bot;
  std::unique_ptr<ProductDriver> driver;
  // The selection alone: the bot's brain, a selector and state of its own.
  ReplySelector selector;
  std::uint32_t serial = 0;
  std::vector<std::string> inputs;

  Session() {
    const ConnectionSettings settings = BotSettings(service.LoginPort());
    driver = std::make_unique<ProductDriver>(bot, view, [settings] { return settings; });
    driver->ToggleConnection();
    if (!RunUntil([&] { return driver->Client().LoggedIn() && service.Online(); })) {
      std::fprintf(stderr, "the bot did not log in to the loopback service\n");
      std::exit(1);
    }
  }

  ~Session() {
    driver->Shutdown();
    driver.reset();
  }

  // The bot's brain from then on, and inputs made for it.
  void UseBrain(std::size_t lines) {
    if (bot.brain().Count() == static_cast<std::int32_t>(lines)) return;
    bot.brain().Assign(bench::MakeBrain(lines));
    inputs = bench::MakeInputs(bot.brain().Lines(), std::max(g_messages + kWarmUp, kBurst));
  }

  struct Timed {
    double wall = 0, cpu = 0;
  };
  Timed SelectAlone(const std::string& input) {
    SelectionState state;
    ReplyGenerator generator;
    const double cpu = ThreadCpu();
    const auto start = Clock::now();
    selector.Select(bot.brain(), input, state, generator);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(state.QuestionIndex);
    return {Seconds(end - start), ThreadCpu() - cpu};
  }

  std::string Message(const std::string& text) {
    return IncomingMessage(++serial, text, service.NextSequence());
  }

  // Posts `bytes` and waits until the replies number `count` (all of them
  // answered); exits when the bot falls silent.
  void PostAndWait(std::string bytes, std::size_t count, std::chrono::milliseconds limit = kLimit) {
    const auto post = [&] {
      service.NotifyAt(count);
      service.Post(std::move(bytes));
    };
    if (!RunUntil([&] { return service.Settled(count); }, post, limit)) {
      std::fprintf(stderr, "the bot answered %zu of %zu messages; last log line: %s\n",
                   service.Replies(), count, view.LastLine().c_str());
      std::exit(1);
    }
  }
};

// Made by the first benchmark that runs; main ends it while the application
// object still lives.
std::unique_ptr<Session> g_session;

Session& TheSession() {
  if (!g_session) g_session = std::make_unique<Session>();
  return *g_session;
}

struct Latency {
  double selectionMs = 0, replyMs = 0;
  double overheadMedianMs = 0, overheadP99Ms = 0;
  double cpuOverheadMedianMs = 0, cpuOverheadP99Ms = 0;
  double spreadP99Ms = 0, cpuSpreadP99Ms = 0;  // the selection alone, run against itself
};
struct Summary {
  std::map<std::size_t, Latency> latency;  // by brain lines
  std::vector<double> burstWall, burstCpu;
} g_summary;

// Each message's selection alone runs just before and just after it; their
// mean is what the reply is set against, and their difference shows how much
// the selection's own time varies here.
void BM_ReplyLatency(benchmark::State& state) {
  Session& s = TheSession();
  const auto lines = static_cast<std::size_t>(state.range(0));
  s.UseBrain(lines);
  std::vector<double> selection, reply, overhead, cpuOverhead, spread, cpuSpread;
  for (auto _ : state) {
    for (std::size_t i = 0; i < g_messages + kWarmUp; ++i) {
      const std::string& input = s.inputs[i];
      const Session::Timed first = s.SelectAlone(input);
      const std::size_t before = s.service.Replies();
      const double readerBefore = before > 0 ? s.service.ReplyAt(before - 1).readerCpu : 0;
      s.PostAndWait(s.Message(input), before + 1);
      if (s.view.LastMessage() != input) {
        // Then the bot would have selected for some other text.
        std::fprintf(stderr, "the bot got a text other than the one sent\n");
        std::exit(1);
      }
      const Session::Timed second = s.SelectAlone(input);
      if (i < kWarmUp) continue;
      const LoopbackService::Job job = s.service.LastJob();
      const LoopbackService::Reply r = s.service.ReplyAt(before);
      const double wall = Seconds(r.at - job.end);
      // The bot's side: the process, less what the service's two threads spent.
      const double cpu =
          (r.processCpu - job.processCpu) - job.senderCpu - (r.readerCpu - readerBefore);
      const double aloneWall = (first.wall + second.wall) / 2;
      const double aloneCpu = (first.cpu + second.cpu) / 2;
      selection.push_back(aloneWall);
      reply.push_back(wall);
      overhead.push_back(wall - aloneWall);
      cpuOverhead.push_back(cpu - aloneCpu);
      spread.push_back(std::abs(second.wall - first.wall));
      cpuSpread.push_back(std::abs(second.cpu - first.cpu));
    }
  }
  Latency& m = g_summary.latency[lines];
  m.selectionMs = Quantile(selection, 0.5) * 1e3;
  m.replyMs = Quantile(reply, 0.5) * 1e3;
  m.overheadMedianMs = Quantile(overhead, 0.5) * 1e3;
  m.overheadP99Ms = Quantile(overhead, 0.99) * 1e3;
  m.cpuOverheadMedianMs = Quantile(cpuOverhead, 0.5) * 1e3;
  m.cpuOverheadP99Ms = Quantile(cpuOverhead, 0.99) * 1e3;
  m.spreadP99Ms = Quantile(spread, 0.99) * 1e3;
  m.cpuSpreadP99Ms = Quantile(cpuSpread, 0.99) * 1e3;
  state.counters["selection_ms"] = m.selectionMs;
  state.counters["reply_ms"] = m.replyMs;
  state.counters["overhead_median_ms"] = m.overheadMedianMs;
  state.counters["overhead_p99_ms"] = m.overheadP99Ms;
  state.counters["cpu_overhead_median_ms"] = m.cpuOverheadMedianMs;
  state.counters["cpu_overhead_p99_ms"] = m.cpuOverheadP99Ms;
}

void BM_Burst(benchmark::State& state) {
  Session& s = TheSession();
  s.UseBrain(kBrainLines);
  // The selection alone of the burst's very inputs, all of them in a row.
  const auto alone = [&] {
    Session::Timed sum;
    for (std::size_t i = 0; i < kBurst; ++i) {
      const Session::Timed t = s.SelectAlone(s.inputs[i]);
      sum.wall += t.wall;
      sum.cpu += t.cpu;
    }
    return sum;
  };
  // Before and after each burst, so that a change in the machine's load weighs
  // on both sides alike; a burst's "after" is the next one's "before".
  Session::Timed first = alone();
  for (auto _ : state) {
    std::string bytes;
    for (std::size_t i = 0; i < kBurst; ++i) bytes += s.Message(s.inputs[i]);
    const std::size_t before = s.service.Replies();
    const double readerBefore = before > 0 ? s.service.ReplyAt(before - 1).readerCpu : 0;
    // A slow build (a sanitizer's) may need longer than the usual limit.
    const auto limit = std::max<std::chrono::milliseconds>(
        kLimit, std::chrono::milliseconds(static_cast<std::int64_t>(first.wall * 1e4)));
    s.PostAndWait(std::move(bytes), before + kBurst, limit);
    const LoopbackService::Job job = s.service.LastJob();
    const LoopbackService::Reply last = s.service.ReplyAt(before + kBurst - 1);
    const double wall = Seconds(last.at - job.start);
    const double cpu =
        (last.processCpu - job.processCpu) - job.senderCpu - (last.readerCpu - readerBefore);
    const Session::Timed second = alone();
    state.SetIterationTime(wall);
    g_summary.burstWall.push_back((first.wall + second.wall) / 2 / wall);
    g_summary.burstCpu.push_back((first.cpu + second.cpu) / 2 / cpu);
    first = second;
  }
  state.counters["rate_share_wall"] = Quantile(g_summary.burstWall, 0.5);
  state.counters["rate_share_cpu"] = Quantile(g_summary.burstCpu, 0.5);
}

void PrintSummary() {
  std::printf("\nSummary, one message at a time (%zu messages):\n", g_messages);
  for (const auto& [lines, m] : g_summary.latency) {
    std::printf("  %zu-line brain: selection alone %.3f ms, reply %.3f ms\n", lines, m.selectionMs,
                m.replyMs);
    std::printf("    added by client and driver, wall: median %.3f ms, p99 %.3f ms\n",
                m.overheadMedianMs, m.overheadP99Ms);
    std::printf("    added by client and driver, CPU:  median %.3f ms, p99 %.3f ms\n",
                m.cpuOverheadMedianMs, m.cpuOverheadP99Ms);
    std::printf(
        "    selection alone against itself, p99 of the difference: wall %.3f ms, "
        "CPU %.3f ms\n",
        m.spreadP99Ms, m.cpuSpreadP99Ms);
  }
  if (!g_summary.burstWall.empty()) {
    std::printf("Burst of %zu messages, %zu-line brain, rate against the selection alone:\n",
                kBurst, kBrainLines);
    for (std::size_t i = 0; i < g_summary.burstWall.size(); ++i)
      std::printf("  wall %.1f%%, CPU %.1f%%\n", g_summary.burstWall[i] * 100,
                  g_summary.burstCpu[i] * 100);
    std::printf("  median: wall %.1f%%, CPU %.1f%%\n", Quantile(g_summary.burstWall, 0.5) * 100,
                Quantile(g_summary.burstCpu, 0.5) * 100);
  }
}

}  // namespace
}  // namespace pelnor

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--messages=", 11) == 0)
      pelnor::g_messages = static_cast<std::size_t>(std::max(1, std::atoi(argv[i] + 11)));
    if (std::strncmp(argv[i], "--bursts=", 9) == 0)
      pelnor::g_bursts = std::max(1, std::atoi(argv[i] + 9));
  }
  // The goal's brain, and last a brain of 10 lines, whose selection costs
  // microseconds: there the reply's time is nearly all the client's and driver's.
  benchmark::RegisterBenchmark("BM_ReplyLatency", pelnor::BM_ReplyLatency)
      ->Arg(static_cast<std::int64_t>(pelnor::kBrainLines))
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_Burst", pelnor::BM_Burst)
      ->Iterations(pelnor::g_bursts)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_ReplyLatency", pelnor::BM_ReplyLatency)
      ->Arg(10)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pelnor::g_session.reset();
  pelnor::PrintSummary();
  icq::WaitForSocketThreads(std::chrono::seconds(5));
  return 0;
}
