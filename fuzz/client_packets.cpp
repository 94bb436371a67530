// What the server sends, in any session state: a client brought to the stage
// that the first byte names is fed a received byte stream, cut into FLAPs as the
// connection cuts it. What the client sends back is checked and dropped.
// Input: stage byte (low two bits: before login, login server, messaging
// server, logged in; bit 7: MD5 login), split seed byte, then the stream.
#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelnor::fuzz;
  FuzzInput in(data, size);
  const std::uint8_t stage = in.Byte();
  const std::uint8_t seed = in.Byte();
  FuzzClient client(static_cast<ClientStage>(stage % static_cast<int>(ClientStage::kCount)),
                    (stage & 0x80) != 0);
  client.DeliverStream(in.Rest(), seed);
  return 0;
}
