// Direct-connection sessions fed peer packets in each role and stage: normal
// sessions incoming and outgoing through their handshake, receive-file and
// send-file sessions through theirs; between packets, socket events, the idle
// watchdog and the owner's calls, some from inside the sessions' own events.
// Input: stage byte (see DirectStage), split seed byte, then the rig's records
// (see direct_rig.cpp).
#include "fuzz/harness/direct_rig.h"
#include "fuzz/harness/fuzz_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelnor::fuzz;
  FuzzInput in(data, size);
  const auto stage = static_cast<DirectStage>(in.Byte() % static_cast<int>(DirectStage::kCount));
  DirectRig rig(in, in.Byte());
  rig.Reach(stage);
  rig.Run();
  return 0;
}
