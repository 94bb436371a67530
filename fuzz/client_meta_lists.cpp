// The extension service's replies (15,03): stored messages, user information,
// search results; the server-side list and its changes (13,xx); presence
// (03,0B), (03,0C); and the other replies a logged-in client reads. The client
// has asked for information, a search and its stored messages first, so that
// replies to them are expected. Input: SNAC records (see snac_records.h).
#include "fuzz/harness/snac_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelnor::fuzz::EnsureApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelnor::fuzz;
  static constexpr std::array<SnacId, 14> kTable = {{{0x15, 0x03},
                                                     {0x13, 0x06},
                                                     {0x13, 0x0E},
                                                     {0x13, 0x19},
                                                     {0x13, 0x1B},
                                                     {0x13, 0x1C},
                                                     {0x03, 0x0B},
                                                     {0x03, 0x0C},
                                                     {0x01, 0x05},
                                                     {0x01, 0x21},
                                                     {0x17, 0x05},
                                                     {0x10, 0x07},
                                                     {0x13, 0x0F},
                                                     {0x01, 0x0F}}};
  FuzzInput in(data, size);
  FuzzClient client(ClientStage::LoggedIn);
  icq::TICQClient& c = client.Client();
  c.RequestOfflineMessages();
  c.RequestInfo(777);
  c.RequestInfoShort(888);
  c.SearchByUIN(999);
  c.RequestContactList();
  DeliverSnacRecords(client, in, kTable);
  return 0;
}
