// Throughput of FLAP reassembly: a stream of FLAPs of one size, fed in reads of
// up to 65535 bytes as the socket delivers them; bytes per second processed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "icq/net/flap_reassembler.h"
#include "icq/net/icq_net.h"

namespace {

// Builds one FLAP, then repeats it whole until at least totalBytes: start byte 0x2A, channel 2,
// sequence 1 in two bytes, the data length big-endian in two bytes, then that many 'd' bytes. For
// dataSize 1024 the length bytes are 0x04 0x00 and a frame is 1030 bytes, so 4 MiB takes 4073
// frames (4195190 bytes).
std::string Stream(std::size_t dataSize, std::size_t totalBytes) {
  std::string flap;
  flap += '\x2A';
  flap += '\x02';
  flap += '\0';  // sequence 1
  flap += '\1';
  flap += static_cast<char>(dataSize >> 8);
  flap += static_cast<char>(dataSize & 0xFF);
  flap += std::string(dataSize, 'd');
  std::string out;
  while (out.size() < totalBytes) out += flap;
  return out;
}

// The reassembler alone.
void Reassembler(benchmark::State& state) {
  // Four MiB (4 << 20) of repeated FLAPs is fed per iteration, so each size is timed on the same
  // volume of input.
  const std::string stream = Stream(static_cast<std::size_t>(state.range(0)), 4 << 20);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  icq::TFlapReassembler flap;
  std::size_t packets = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size();) {
      // Reads are at most 65535 bytes, so frames straddle read boundaries and the last read is
      // shorter.
      const std::size_t chunk = std::min<std::size_t>(65535, stream.size() - at);
      std::size_t offset = 0;
      while (offset < chunk) {
        std::size_t used;
        // Feed may consume only part of the read and reports how much in `used`. The inner loop
        // keeps feeding the rest until the read is used up.
        const auto result = flap.Feed(bytes + at + offset, chunk - offset, &used);
        if (result == icq::TFlapReassembler::Result::Packet) {
          ++packets;
        } else if (result != icq::TFlapReassembler::Result::NeedMore) {
          state.SkipWithError("the stream broke");
          return;
        }
        offset += used;
      }
      at += chunk;
    }
  }
  benchmark::DoNotOptimize(packets);
  // Bytes per second come from the iterations multiplied by the stream size, not from the packet
  // count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
// Arg(0) gives FLAPs that are only a header, so header handling is timed with no data copying.
BENCHMARK(Reassembler)->Arg(0)->Arg(64)->Arg(1024)->Arg(8192);

// Through TICQNet, with the packet-dump and packet events assigned as the client
// assigns them.
void ServerConnection(benchmark::State& state) {
  const std::string stream = Stream(static_cast<std::size_t>(state.range(0)), 4 << 20);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  icq::TICQNet net;
  std::size_t packets = 0, dumped = 0;
  net.OnHandlePkt = [&](const icq::TFlapHdr&, const std::uint8_t*) { ++packets; };
  net.OnPktParse = [&](void*, const std::string&, std::uint16_t, const std::uint8_t*,
                       std::uint32_t n, bool) { dumped += n; };
  bool broken = false;
  net.OnError = [&](void*, icq::TErrorType, const std::string&) { broken = true; };
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += 65535) {
      // HandleFlapData receives the same 65535-byte reads and has to carry partial frames across
      // calls itself.
      net.HandleFlapData(bytes + at, std::min<std::size_t>(65535, stream.size() - at));
    }
  }
  // The error is checked only after the timing loop, so a broken stream is reported without
  // stopping the measurement part-way.
  if (broken) state.SkipWithError("the stream broke");
  benchmark::DoNotOptimize(packets);
  benchmark::DoNotOptimize(dumped);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(ServerConnection)->Arg(64)->Arg(1024)->Arg(8192);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
