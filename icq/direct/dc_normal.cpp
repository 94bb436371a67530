/*
 * Implements the message session: the outgoing side points its socket at the peer record's address
 * and opens the handshake with a peer init once connected, while received frames go to the base
 * handler first, and messages are left unconsumed but marked read to their full length.
 */
#include "icq/direct/dc_normal.h"

#include <string>

#include "icq/codec/peer_packets.h"
#include "icq/direct/detail/dotted.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/my_socket.h"

namespace icq {

TicqDCnormal::TicqDCnormal(TicqDCM* AManager, std::uint32_t AMyUIN, bool AIncoming,
                           std::unique_ptr<TMySocket> Socket)
    : TicqBaseDC(AManager, AMyUIN, AIncoming) {
  SetCSck(std::move(Socket));
  // The bound starts at construction, so an outgoing connect that never completes is also dropped
  // by the idle timer.
  BeginHandshake();
}

bool TicqDCnormal::Start() {
  if (Incoming || Dropped() || !Sock || User == nullptr) return false;
  Sock->Host = detail::DottedIP(User->ExtIP);
  Sock->Port = User->Port;
  Sock->Connect();
  return true;
}

void TicqDCnormal::Stop() {
  if (Sock) Sock->Disconnect();
  if (User != nullptr) User->Established = false;
}

void TicqDCnormal::OnConnect(void*) {
  // Only the connecting side opens the handshake; a dropped session has no Manager or User and
  // sends nothing.
  if (Incoming || Manager == nullptr || User == nullptr) return;
  Touch();
  TRawPkt init;
  // Our own cookie, as announced with our status; the peer checks it.
  CreatePEER_INIT(init, Manager->MyInfo().Cookie, RemoteUIN, MyUIN, Manager->ListenPort(), Manager->ExtIP(),
                  Manager->IntIP(), Sock->GetProxyType());
  SendData(init);
}

bool TicqDCnormal::HandlePacket(TRawPkt& Pkt, std::uint32_t Length) {
  if (TicqBaseDC::HandlePacket(Pkt, Length)) return true;
  // A message: the client decodes it from the whole frame.
  if (Length >= 3 && Pkt.Bytes[2] == 0x02) Pkt.Pos = static_cast<std::uint16_t>(Length);
  return false;
}

}  // namespace icq
