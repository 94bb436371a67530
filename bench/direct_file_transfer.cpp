// Throughput of one file transfer over loopback between two direct-connection
// managers in one process: the sender's owner fills each piece from memory, the
// receiver's owner only adds up what arrives, so the figure is the sessions' own
// (framing, the send queue, two socket workers and the main thread's hand-overs).
// Reports MB/s and the largest number of bytes the sender ever had queued.
//
//   bench_direct_file_transfer [--size_mb=200] [benchmark flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "icq/codec/peer_packets.h"
#include "icq/direct/dc_send_file.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/custom_socket.h"
#include "icq/net/server_socket.h"

namespace {

std::uint32_t g_sizeMb = 200;

// Pumps the event loop, blocking up to 100 ms per round, so that signals from the socket workers
// reach both managers on this thread; it has no time limit of its own and returns only once done()
// holds.
void WaitFor(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void FileTransfer(benchmark::State& state) {
  const std::uint32_t size = g_sizeMb * 1024u * 1024u;
  constexpr std::uint32_t kSender = 1001;
  constexpr std::uint32_t kReceiver = 2002;
  for (auto _ : state) {
    icq::TicqDCM sender(kSender);
    icq::TicqDCM receiver(kReceiver);
    // Each knows the other's cookie, as the service announces it.
    sender.SetOwnCookie(7);
    receiver.SetOwnCookie(8);
    sender.AddUser(kReceiver, 8, receiver.ListenPort(), 0x7F000001, 0x7F000001);
    receiver.AddUser(kSender, 7, sender.ListenPort(), 0x7F000001, 0x7F000001);

    std::uint32_t supplied = 0;
    std::uint64_t received = 0;
    std::uint32_t checksum = 0;
    bool finished = false;
    bool aborted = false;
    std::size_t peak = 0;
    // Hands out at most the requested length, capped by what is left, and marks the last piece
    // once supplied reaches size. The fill byte is supplied / 8192 taken mod 256: a piece starting
    // at offset 16384 is filled with 2.
    sender.OnSendFileData = [&](void*, std::uint32_t, void* data, std::uint32_t& length,
                                bool& last) {
      const std::uint32_t piece = std::min(length, size - supplied);
      std::memset(data, static_cast<int>(supplied >> 13) & 0xFF, piece);
      supplied += piece;
      length = piece;
      last = supplied == size;
    };
    sender.OnSendFileFinish = [&](void*, std::uint32_t uin, const icq::TSendFileRec&,
                                  bool wasAborted) {
      // PeakQueued is read here, while the finished session is still reachable through the user
      // record.
      if (const icq::TDirectUser* user = sender.GetUser(uin)) {
        if (auto* session = dynamic_cast<icq::TicqDCSendFile*>(user->SendFileSession)) {
          peak = session->PeakQueued;
        }
      }
      finished = true;
      aborted = wasAborted;
    };
    // Answers the offer with the init packet, echoing Reserved and the offered speed, which lets
    // the sender start pushing data.
    receiver.OnFTStart = [&](void*, const icq::TFTStartRec& start, const std::string&,
                             std::uint32_t, std::uint32_t speed) {
      icq::TRawPkt ready;
      icq::CreatePEER_FILE_INIT2(ready, start.Reserved, 0, speed);
      receiver.SendDataFile(start.UIN, ready);
    };
    receiver.OnFTFileData = [&](void*, std::uint32_t, const void* data, std::uint32_t length,
                                bool) {
      // Only the byte count and the first byte of each piece are kept, so the receiving side does
      // almost no work of its own.
      received += length;
      if (length > 0) checksum += static_cast<const std::uint8_t*>(data)[0];
    };

    icq::TSendFileRec rec;
    rec.UIN = kReceiver;
    rec.Files = {"memory.bin"};
    rec.FileCount = 1;
    rec.FileName = "memory.bin";
    rec.FileSize = size;
    rec.TotalSize = size;
    sender.SetFileRecord(kReceiver, rec);
    std::uint16_t port = 0;
    // Fills port, which the sender then uses to reach the receiver.
    receiver.AddFileUser(kSender, port, nullptr);
    std::uint16_t seq = 0;

    const auto t0 = std::chrono::steady_clock::now();
    sender.AddSendFileUser(kReceiver, port, seq);
    // The finish callback can come before the last bytes arrive at the receiver, so the wait also
    // requires all bytes received or an abort.
    WaitFor([&] { return finished && (received == size || aborted); });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    if (aborted || received != size) state.SkipWithError("transfer incomplete");
    state.counters["MB_per_s"] = size / (1024.0 * 1024.0) / seconds;
    state.counters["peak_queued_bytes"] = static_cast<double>(peak);
    state.counters["size_MB"] = g_sizeMb;
    benchmark::DoNotOptimize(checksum);
    // Both managers are destroyed at the end of this iteration, so the loop keeps running until
    // neither has a session left.
    WaitFor([&] { return sender.SessionCount() == 0 && receiver.SessionCount() == 0; });
  }
}
BENCHMARK(FileTransfer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      g_sizeMb = static_cast<std::uint32_t>(std::atoi(argv[i] + 10));
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Gives the socket worker threads up to five seconds to end before the process exits.
  icq::WaitForSocketThreads(std::chrono::seconds(5));
  return 0;
}
