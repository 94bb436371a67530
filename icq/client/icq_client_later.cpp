// Operations and handlers of the session features that later work builds. They
// are here so that the login and the dispatch can call them; for now they do
// nothing.
#include "icq/client/detail/client_impl.h"

namespace icq {

void TICQClient::HSnac030B(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {}

}  // namespace icq
