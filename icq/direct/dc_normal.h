#pragma once
// TicqDCnormal: the session that carries messages with one peer. Outgoing, it
// connects to the peer's ExtIP:Port and opens the handshake; incoming, it answers
// the peer's handshake and adopts the peer's record once the peer init names a
// known UIN (an unknown one drops it). Messages (command 2) are passed to the
// manager's OnHandle with their whole frame length. TicqDCChat is a session type
// with no behaviour of its own; nothing creates one.
//
// Threading, failures and lifetime: as TicqBaseDC.

#include <cstdint>
#include <memory>

#include "icq/direct/base_dc.h"

namespace icq {

class TicqDCnormal : public TicqBaseDC {
 public:
  // Takes the socket: an accepted one for an incoming session, an unconnected one
  // for an outgoing session.
  TicqDCnormal(TicqDCM* AManager, std::uint32_t AMyUIN, bool AIncoming,
               std::unique_ptr<TMySocket> Socket);

  // Outgoing: starts connecting to the peer record's ExtIP:Port and answers true.
  // Incoming: false.
  bool Start() override;
  // Disconnects (no event follows) and clears the peer record's Established.
  void Stop() override;
  bool HandlePacket(TRawPkt& Pkt, std::uint32_t Length) override;

 protected:
  // Outgoing: opens the handshake with a peer init.
  void OnConnect(void* Sender) override;
};

class TicqDCChat : public TicqBaseDC {
 public:
  using TicqBaseDC::TicqBaseDC;
};

}  // namespace icq
