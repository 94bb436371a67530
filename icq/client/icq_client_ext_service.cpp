// The extension (avatar) service: its request and redirect on the main
// connection, the second connection with its own login, rates and ready, the
// avatar requests and uploads with their server-side-list item, and what the
// client does when that connection fails. Nothing here ends the main session.
#include <algorithm>
#include <fstream>
#include <optional>

#include "icq/client/avatar_format.h"
#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/field_reader.h"
#include "icq/codec/md5.h"

namespace icq {
namespace {

constexpr std::uint16_t kAvatarFamily = 0x0010;
constexpr std::uint16_t kItemAvatar = 20;
constexpr std::uint16_t kTlvNick = 0x0131;
constexpr std::uint16_t kTlvAvatarHash = 0x00D5;
// Item ids this client picks for its avatar: 4097 to 32766.
constexpr std::uint32_t kFirstAvatarItemId = 4097;
constexpr std::uint32_t kAvatarItemIdEnd = 0x7FFF;

constexpr std::uint8_t kAvatarKnown = 0x01;
constexpr std::uint8_t kAvatarUploadRequested = 0x41;

// Retries of a service that failed: 50 ms first, doubled up to a minute.
constexpr std::uint32_t kFirstRetryMs = 50;
constexpr std::uint32_t kLastRetryMs = 60000;

const std::string kExtPrefix = "Extension service: ";

// The whole file, or nothing when it cannot be read or is larger than `limit`
// (then `tooLarge` is set).
std::optional<std::string> ReadPicture(const std::string& path, std::size_t limit, bool& tooLarge) {
  tooLarge = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > limit) {
    tooLarge = true;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

void TICQClient::InstallExtHandlers() {
  FExtRetry = std::make_unique<TMyTimer>();
  FExtRetry->SetEnabled(false);
  FExtRetry->SetOnTimer([this](void*) {
    FExtRetry->SetEnabled(false);
    if (FLoggedIn && FExtWanted && !FExtReady) RequestExtService();
  });

  FExt->OnHandlePkt = [this](const TFlapHdr& flap, const std::uint8_t* data) {
    HandleSSBIPacket(flap, data);
  };
  FExt->OnError = [this](void*, TErrorType type, const std::string& text) {
    ExtServiceLost(type, text);
  };
  FExt->OnConnectError = [this](void*, TErrorType kind, const std::string& reason) {
    FExtPacer->Reset();
    ExtServiceLost(kind, reason);
  };
  FExt->OnDisconnect = [this](void*, TDisconnectCause cause) {
    FExtPacer->Reset();
    if (cause == TDisconnectCause::Owner) {
      FExtReady = false;
      return;
    }
    ExtServiceLost(ERR_SOCKET,
                   FExtReady ? "the server closed the connection"
                             : "the server closed the connection before the service was ready");
  };
}

void TICQClient::ResetExtService() {
  FExtWanted = false;
  FExtRetryDelay = 0;
  FExtRetry->SetEnabled(false);
  FExtReady = false;
  FExtConn = {};
  if (FExt->IsAlive()) FExt->Disconnect();
}

void TICQClient::ExtServiceLost(TErrorType ErrorType, const std::string& ErrorMsg) {
  AssertMainThread();
  FExtReady = false;
  // An error and the close that follows it are one failure.
  if (FExtConn.Failed) return;
  FExtConn.Failed = true;
  const std::uint64_t session = FSession;
  if (!OnIntError(this, ErrorType, kExtPrefix + ErrorMsg) || session != FSession) return;
  if (!FLoggedIn || !FExtWanted) return;
  // A service that keeps failing is asked for less and less often.
  FExtRetryDelay = FExtRetryDelay == 0 ? kFirstRetryMs : std::min(FExtRetryDelay * 2, kLastRetryMs);
  FExtRetry->SetInterval(FExtRetryDelay);
  FExtRetry->SetEnabled(true);
}

void TICQClient::RequestExtService() {
  AssertMainThread();
  FExtWanted = true;
  TRawPkt pkt;
  CreateCLI_SERVICExREQ(pkt, FSeq);
  Send(pkt);
}

// The redirect: where the service is and the cookie that opens it. Read as
// TLVs, so it does not matter whether a version block came first (the
// dispatch has removed it).
void TICQClient::HSnac0105(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  if (!FLoggedIn) return;
  TFieldReader r(Pkt);
  std::optional<std::uint16_t> family;
  std::optional<std::string> address, cookie;
  while (r.Left() >= 4) {
    const std::uint16_t type = r.Word();
    std::string value = r.WStr();
    if (!r.Ok()) break;
    if (type == 0x000D && value.size() == 2) {
      family = static_cast<std::uint16_t>(static_cast<std::uint8_t>(value[0]) << 8 |
                                          static_cast<std::uint8_t>(value[1]));
    } else if (type == 0x0005) {
      address = std::move(value);
    } else if (type == 0x0006) {
      cookie = std::move(value);
    }
  }
  if (family && *family != kAvatarFamily) return;  // another service's redirect
  std::string host;
  std::uint16_t port = ICQPort;
  bool valid = address && !address->empty() && cookie;
  if (valid) {
    const std::size_t colon = address->find(':');
    host = address->substr(0, colon);
    if (colon != std::string::npos) {
      std::uint32_t value = 0;
      valid = TryStrToInt(std::string_view(*address).substr(colon + 1), value) && value != 0 &&
              value <= 0xFFFF && !host.empty();
      port = static_cast<std::uint16_t>(value);
    }
  }
  if (!valid) {
    OnIntError(this, ERR_PROTOCOL, kExtPrefix + ErrorText(ERRMSG_MALFORMED_PACKET));
    return;
  }
  FExtCookie = std::move(*cookie);
  FExtReady = false;
  FExtConn = {};
  FExt->ICQServer = host;
  FExt->ICQPort = port;
  FExtPacer->Reset();
  FExt->Connect();
}

void TICQClient::HandleSSBIPacket(const TFlapHdr& Flap, const std::uint8_t* Data) {
  AssertMainThread();
  switch (Flap.Channel) {
    case 1:
      HandleSSBIChannel1(Flap, Data);
      return;
    case 2: {
      // Short packets read as zeros, as on the main connection.
      TRawPkt pkt;
      PktLoad(pkt, Data, Flap.Length);
      if (Flap.Length < TSNACSZ) return;
      TSnacHdr snac;
      GetSnac(pkt, snac);
      if ((snac.Flags & 0x8000) != 0) PktSkip(pkt, GetInt(pkt, 2));
      HandleSSBIChannel2(Flap, snac, pkt);
      return;
    }
    default:
      return;
  }
}

void TICQClient::HandleSSBIChannel1(const TFlapHdr& Flap, const std::uint8_t*) {
  // The service's hello: 12 bytes from some servers, the 4 of any other.
  if (Flap.Length < 4 || FExtConn.CookieSent) return;
  FExtConn.CookieSent = true;
  TRawPkt pkt;
  CreateCLI_COOKIE(pkt, FExtCookie, FExtSeq);
  SendExt(pkt);
}

void TICQClient::HandleSSBIChannel2(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt) {
  TRawPkt pkt;
  switch (Snac.Family << 16 | Snac.Subtype) {
    case 0x00010003:
      if (FExtConn.FamiliesSent) return;
      FExtConn.FamiliesSent = true;
      // The two families of the service: 0x0001 version 4, 0x0010 version 1.
      PktInit(pkt, 2, FExtSeq);
      PktSnac(pkt, 0x0001, 0x0017, 0, 0x00000017);
      PktInt(pkt, 0x0001, 2);
      PktInt(pkt, 0x0004, 2);
      PktInt(pkt, kAvatarFamily, 2);
      PktInt(pkt, 0x0001, 2);
      PktFinal(pkt);
      SendExt(pkt);
      return;
    case 0x00010018:
      if (FExtConn.RatesRequested) return;
      FExtConn.RatesRequested = true;
      CreateCLI_RATESREQUEST(pkt, FExtSeq);
      SendExt(pkt);
      return;
    case 0x0001000A:
      HandleRateChange(*FExtPacer, Pkt);
      return;
    case 0x00010007: {
      {
        const std::optional<TRateInfo> rates = ParseRateInfo(
            {reinterpret_cast<const char*>(Pkt.Bytes.data()) + Pkt.Pos, PktLeft(Pkt)});
        FExtPacer->SetRates(rates ? *rates : TRateInfo{});
      }
      if (FExtReady) return;
      FExtConn.RatesRequested = true;
      CreateCLI_ACKRATES(pkt, FExtSeq);
      if (!SendExt(pkt)) return;
      CreateCLI_EXT_SERV_READY(pkt, FExtSeq);
      if (!SendExt(pkt)) return;
      FExtReady = true;
      FExtRetryDelay = 0;
      Raise(OnExtServiceReady);
      return;
    }
    case 0x00100001: {
      TFieldReader r(Pkt);
      const std::uint16_t code = r.Word();
      if (r.Ok()) Raise(OnUploadAvatarFailed, code);
      return;
    }
    case 0x00100003: {
      if (!OnUploadAvatarOk) return;
      TFieldReader r(Pkt);
      r.Skip(4);
      if (r.Byte() != 16) return;
      const std::string hash = r.Bytes(16);
      if (r.Ok()) Raise(OnUploadAvatarOk, std::uint32_t{FAvatarItemId}, StrToHexStr(hash));
      return;
    }
    case 0x00100007:
      HSnac1007(Flap, Snac, Pkt);
      return;
    default:
      return;
  }
}

void TICQClient::HSnac1007(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  TFieldReader r(Pkt);
  const std::string uin = r.LStr();
  const std::uint16_t id = r.Word();
  const std::uint8_t flags = r.Byte();
  const std::string hash = r.LStr();
  r.Skip(4);
  r.Skip(r.Byte());  // the hash once more
  const std::string picture = r.Block(r.Word());
  if (!r.Ok()) return;
  Raise(OnAvatarReceive, uin, id, flags, StrToHexStr(hash), picture,
        std::string(AvatarExts[AvatarFormatOf(picture)]));
}

void TICQClient::RequestAvatar(const std::string& DestUIN, std::uint16_t AvatarId,
                               std::uint8_t AvatarFlags, const std::string& Hash) {
  AssertMainThread();
  if (!FLoggedIn || !FExtReady) return;
  TRawPkt pkt;
  CreateCLI_REQ_AVATAR(pkt, DestUIN, AvatarId, AvatarFlags, HexStrToStr(Hash), FExtSeq);
  SendExt(pkt);
}

std::uint16_t TICQClient::UploadAvatar(const std::string& FilePath) {
  AssertMainThread();
  if (!FLoggedIn || !FExtReady) return 0;
  bool tooLarge = false;
  const std::optional<std::string> picture = ReadPicture(FilePath, kMaxAvatarSize, tooLarge);
  if (!picture) {
    OnIntError(this, ERR_WARNING,
               tooLarge ? "Avatar: the picture is larger than " + IntToStr(kMaxAvatarSize) +
                              " bytes: " + FilePath
                        : "Avatar: cannot read " + FilePath);
    return 0;
  }
  const MD5Digest digest = MD5String(*picture);
  FAvatarFile = FilePath;
  const bool known = FAvatarItemId != 0;
  if (!known) {
    FAvatarItemId = static_cast<std::uint16_t>(
        kFirstAvatarItemId + FRandom->Below(kAvatarItemIdEnd - kFirstAvatarItemId));
  }
  const std::uint16_t itemId = FAvatarItemId;

  std::uint8_t hashValue[2 + 16] = {0x01, 0x10};
  std::copy(digest.begin(), digest.end(), hashValue + 2);
  TRawPkt pkt;
  PktInit(pkt, 2, FSeq);
  PktSnac(pkt, 0x0013, known ? 0x0009 : 0x0008, 0, itemId);
  PktWStr(pkt, "1");
  PktInt(pkt, 0, 2);  // no group
  PktInt(pkt, itemId, 2);
  PktInt(pkt, kItemAvatar, 2);
  PktInt(pkt, 4 + 4 + sizeof hashValue, 2);
  PktTLV(pkt, kTlvNick, std::size_t{0}, nullptr);
  PktTLV(pkt, kTlvAvatarHash, sizeof hashValue, hashValue);
  PktFinal(pkt);
  Send(pkt);
  return itemId;
}

bool TICQClient::DeleteAvatar(std::uint16_t ItemId) {
  AssertMainThread();
  if (ItemId == FAvatarItemId) FAvatarItemId = 0;
  TRawPkt pkt;
  PktInit(pkt, 2, FSeq);
  PktSnac(pkt, 0x0013, 0x000A, 0, 0x00090009);
  PktWStr(pkt, "");
  PktInt(pkt, 0, 2);
  PktInt(pkt, ItemId, 2);
  PktInt(pkt, kItemAvatar, 2);
  PktInt(pkt, 0, 2);
  PktFinal(pkt);
  Send(pkt);
  return true;
}

// The server about the own avatar, after any version block: the item type,
// then a flag byte telling what it wants.
void TICQClient::HSnac0121(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  TFieldReader r(Pkt);
  r.Skip(2);
  const std::uint8_t type = r.Byte();
  if (!r.Ok()) return;
  if (type == kAvatarKnown) {
    if (r.Byte() != 16) return;
    const std::string hash = r.Bytes(16);
    if (r.Ok()) Raise(OnUploadAvatarOk, std::uint32_t{FAvatarItemId}, StrToHexStr(hash));
  } else if (type == kAvatarUploadRequested) {
    SendAvatarPicture();
  }
}

void TICQClient::SendAvatarPicture() {
  if (FAvatarFile.empty()) return;
  bool tooLarge = false;
  const std::optional<std::string> picture = ReadPicture(FAvatarFile, kMaxAvatarSize, tooLarge);
  if (!picture) {
    // A file that went away is not sent and not reported; one too big for the
    // packet is not sent either, and is reported.
    if (tooLarge) {
      OnIntError(this, ERR_WARNING,
                 "Avatar: the picture is larger than " + IntToStr(kMaxAvatarSize) +
                     " bytes: " + FAvatarFile);
    }
    return;
  }
  if (!FExtReady) {
    OnIntError(this, ERR_WARNING, kExtPrefix + "not ready; the avatar picture was not sent");
    return;
  }
  TRawPkt pkt;
  PktInit(pkt, 2, FExtSeq);
  PktSnac(pkt, kAvatarFamily, 0x0002, 0, 0);
  PktInt(pkt, 1, 2);  // reference number
  PktInt(pkt, static_cast<std::uint32_t>(picture->size()), 2);
  PktAddArrBuf(pkt, picture->data(), picture->size());
  PktFinal(pkt);
  SendExt(pkt);
}

}  // namespace icq
