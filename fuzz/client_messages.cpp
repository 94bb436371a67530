// Incoming messages of all three ICBM channels (04,07), their acknowledgements
// (04,0B) and (04,0C), typing notifications (04,14) and message errors (04,01),
// read by a logged-in client. Input: SNAC records (see snac_records.h).
#include "fuzz/harness/snac_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelnor::fuzz;
  static constexpr std::array<SnacId, 5> kTable = {
      {{0x04, 0x07}, {0x04, 0x0B}, {0x04, 0x0C}, {0x04, 0x14}, {0x04, 0x01}}};
  FuzzInput in(data, size);
  FuzzClient client(ClientStage::LoggedIn);
  DeliverSnacRecords(client, in, kTable);
  return 0;
}
