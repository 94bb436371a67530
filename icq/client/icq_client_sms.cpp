// SMS through the meta channel; the server's answers are meta replies (read
// with the directory's) and the network's answers channel-4 messages.
#include "icq/client/detail/client_impl.h"
#include "icq/codec/message_packets.h"

namespace icq {
namespace {

// The code page the texts are in (Windows-1251), as the service names it.
constexpr std::uint16_t kAnsiCodePage = 1251;

}  // namespace

void TICQClient::SendSMS(const std::string& Destination, const std::string& Text) {
  AssertMainThread();
  if (Text.empty() || !FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SENDSMS(pkt, UIN, Destination, Text, kAnsiCodePage, GetSMSTime(), FSeq, FMetaSeq);
  SendMeta(pkt);
}

}  // namespace icq
