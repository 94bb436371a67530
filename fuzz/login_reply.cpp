// The login server's reply: its TLV list on channel 4, or in SNAC (17,03) after
// the MD5 key, read by a client that waits for it; then the messaging server's
// hello, which makes the client present the cookie it took from the reply.
// Input: mode byte (bit 0: MD5 login, bit 1: the hello follows), then the TLVs.
#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelnor::fuzz;
  FuzzInput in(data, size);
  const std::uint8_t mode = in.Byte();
  const bool md5 = (mode & 1) != 0;
  FuzzClient client(ClientStage::LoginServer, md5);
  const std::string_view tlvs = in.Rest();
  if (md5) {
    client.DeliverSnac(0x17, 0x07, 0, std::string_view("\0\4abcd", 6));
    client.DeliverSnac(0x17, 0x03, 0, tlvs);
  } else {
    client.Deliver(4, tlvs);
  }
  if ((mode & 2) != 0) client.Deliver(1, std::string_view("\0\0\0\1", 4));
  return 0;
}
