// The proxies' answers to the SOCKS4, SOCKS5 and HTTP CONNECT handshakes, and
// the HTTP tunnel's response reader, each fed the bytes of one connection in
// chunk splits. A handshake must come to the same end whatever the split, and
// what it passes on to the owner must be the tail of what the proxy sent.
// Input: kind byte, split seed byte, then the proxy's bytes.
#include <cstdlib>
#include <string>

#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/fuzz_input.h"
#include "fuzz/harness/socket_probe.h"
#include "icq/net/http_sockets.h"
#include "icq/net/socks_sockets.h"

namespace {

using pelnor::fuzz::SocketProbe;

struct Outcome {
  int connects = 0;
  bool failed = false;
  std::string error, passed;
  bool operator==(const Outcome&) const = default;
};

template <class Socket>
Outcome Run(std::uint8_t kind, std::string_view bytes, std::uint8_t seed) {
  auto socket = icq::MakeSocket<SocketProbe<Socket>>();
  socket->Host = "icq.example";
  socket->HostIP = 0x0100007F;
  socket->Port = 5190;
  socket->ProxyUser = "user";
  socket->ProxyPass = "pass";
  socket->ProxyAuth = (kind & 0x10) != 0;
  socket->ProxyRslv = (kind & 0x20) != 0;
  socket->Connected();
  pelnor::fuzz::ForEachChunk(bytes, seed, [&](std::string_view chunk) {
    socket->Receive(chunk);
    return !socket->failed;  // the worker stops after an error
  });
  return {socket->connects, socket->failed, socket->error, socket->passed};
}

template <class Socket>
void CheckHandshake(std::uint8_t kind, std::string_view bytes, std::uint8_t seed) {
  const Outcome whole = Run<Socket>(kind, bytes, 0);
  if (Run<Socket>(kind, bytes, seed) != whole) std::abort();
  if (whole.passed.size() > bytes.size() ||
      bytes.substr(bytes.size() - whole.passed.size()) != whole.passed) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::FuzzInput in(data, size);
  const std::uint8_t kind = in.Byte();
  const std::uint8_t seed = in.Byte();
  const std::string_view bytes = in.Rest();
  switch (kind % 4) {
    case 0:
      CheckHandshake<icq::TSOCKS4Socket>(kind, bytes, seed);
      break;
    case 1:
      CheckHandshake<icq::TSOCKS5Socket>(kind, bytes, seed);
      break;
    case 2:
      CheckHandshake<icq::THTTPSSocket>(kind, bytes, seed);
      break;
    default:
      // One response per connection: what follows its body in the same read
      // is dropped, so only the split's own run is checked.
      Run<icq::THTTPSocket>(kind, bytes, seed);
      break;
  }
  return 0;
}
