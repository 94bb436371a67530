// Incoming packets of the main connection, by FLAP channel and by SNAC family
// and subtype. Anything not understood is dropped without an event.
#include "icq/client/detail/client_impl.h"

namespace icq {

void TICQClient::HandlePacket(const TFlapHdr& Flap, const std::uint8_t* Data) {
  AssertMainThread();
  switch (Flap.Channel) {
    case 1:
      HandleChannel1(Flap);
      return;
    case 2:
    case 4: {
      // Reads stop at the data received: a short packet gives zeros and empty texts.
      TRawPkt pkt;
      PktLoad(pkt, Data, Flap.Length);
      if (Flap.Channel == 4) {
        HandleChannel4(Flap, pkt);
        return;
      }
      if (Flap.Length < TSNACSZ) return;
      TSnacHdr snac;
      GetSnac(pkt, snac);
      // A SNAC with this flag starts with a length-prefixed block (family version
      // information) before its ordinary body.
      if ((snac.Flags & 0x8000) != 0) PktSkip(pkt, GetInt(pkt, 2));
      HandleSnac(Flap, snac, pkt);
      return;
    }
    default:
      return;  // keep-alives and anything else
  }
}

void TICQClient::HandleChannel1(const TFlapHdr& Flap) {
  // Any channel-1 packet ends the wait for the first hello; cleared before
  // answering, as the answer's dump handler may start a new login.
  const bool loginPending = FLoginPending;
  FLoginPending = false;
  if (Flap.Length != 4) return;
  if (FRegistering) {
    SendRegistration();
  } else if (loginPending && FStage == TStage::LoginServer) {
    SendIdentification();
  } else if (FStage == TStage::Messaging && !FConn.CookieSent) {
    FConn.CookieSent = true;
    TRawPkt pkt;
    CreateCLI_COOKIE(pkt, FCookie, FSeq);
    Send(pkt);
  }
}

void TICQClient::HandleChannel4(const TFlapHdr& Flap, TRawPkt& Pkt) {
  if (Flap.Length == 0) return;
  if (FRegistering && FRegAnswered && !FLoggedIn) {
    // The server's goodbye after answering the registration is a normal close.
    FRegistering = false;
    FMain->Disconnect();
    return;
  }
  if (FLoggedIn || FRegistering) {
    HandleServerDisconnect(Pkt);
    return;
  }
  if (FStage == TStage::LoginServer || FStage == TStage::Messaging) HandleLoginReply(Pkt);
}

void TICQClient::HandleServerDisconnect(TRawPkt& Pkt) {
  const std::uint64_t session = FSession;
  if (FLoggedIn && OnServerDisconnect) {
    std::uint16_t type = 0;
    const std::uint32_t value = GetTLVInt(Pkt, type);
    bool alive;
    if (type == 0x0009 && value == 1) {
      alive = Raise(OnServerDisconnect, 9, ErrorText(ERRMSG_OTHER_LOCATION));
    } else {
      alive = Raise(OnServerDisconnect, static_cast<std::int32_t>(type), IntToStr(value));
    }
    if (!alive || session != FSession) return;
  }
  FRegistering = false;
  if (!Fail() || session != FSession) return;
  FMain->Disconnect();
}

void TICQClient::HandleSnac(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt) {
  TRawPkt pkt;
  switch (Snac.Family << 16 | Snac.Subtype) {
    case 0x00010003:
      if (FConn.FamiliesSent) return;
      FConn.FamiliesSent = true;
      CreateCLI_FAMILIES(pkt, FSeq);
      Send(pkt);
      return;
    case 0x00010005:
      HSnac0105(Flap, Snac, Pkt);
      return;
    case 0x00010007:
      HandleRates(Pkt);
      return;
    case 0x0001000A:
      HandleRateChange(*FMainPacer, Pkt);
      return;
    case 0x00010013:  // message of the day
    case 0x00010018:  // family versions: some servers send no message of the day
      RequestRates();
      return;
    case 0x00010021:
      HSnac0121(Flap, Snac, Pkt);
      return;
    case 0x0003000A:
      HSnac030A(Flap, Snac, Pkt);
      return;
    case 0x0003000B:
      HSnac030B(Flap, Snac, Pkt);
      return;
    case 0x0003000C:
      HSnac030C(Flap, Snac, Pkt);
      return;
    case 0x00040001:
      HSnac0401(Flap, Snac, Pkt);
      return;
    case 0x00040007:
      HSnac0407(Flap, Snac, Pkt);
      return;
    case 0x0004000B:
      HSnac040b(Flap, Snac, Pkt);
      return;
    case 0x0004000C:
      HSnac040C(Flap, Snac, Pkt);
      return;
    case 0x00040014:
      HSnac0414(Flap, Snac, Pkt);
      return;
    case 0x00090003:
      CompleteLogin();
      return;
    case 0x00130006:
      HSnac1306(Flap, Snac, Pkt);
      return;
    case 0x0013000E:
      HSnac130e(Flap, Snac, Pkt);
      return;
    case 0x00130019:
      HSnac1319(Flap, Snac, Pkt);
      return;
    case 0x0013001B:
      HSnac131b(Flap, Snac, Pkt);
      return;
    case 0x0013001C:
      HSnac131C(Flap, Snac, Pkt);
      return;
    case 0x00150003:
      HSnac1503(Flap, Snac, Pkt);
      return;
    case 0x00170001:
      HSnac1701(Flap, Snac, Pkt);
      return;
    case 0x00170003:
      if (!FLoggedIn && !FRegistering && FStage == TStage::LoginServer) HandleLoginReply(Pkt);
      return;
    case 0x00170005:
      HSnac1705(Flap, Snac, Pkt);
      return;
    case 0x00170007:
      HSnac1707(Flap, Snac, Pkt);
      return;
    default:
      return;
  }
}

void TICQClient::HSnac030C(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  const std::string uin = GetLStr(Pkt);
  Raise(OnUserOffline, uin);
}

void TICQClient::HSnac0401(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  const auto code = static_cast<std::uint16_t>(GetInt(Pkt, 2));
  Raise(OnICBMError, code);
}

}  // namespace icq
