// A contact's online information (03,0B): its status and details, and its
// direct-connection address for the manager.
#include <algorithm>

#include "icq/client/detail/byte_reader.h"
#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/whole_reads.h"
#include "icq/codec/conversions.h"
#include "icq/direct/direct_manager.h"

namespace icq {
namespace {

// Host order (0x7F000001) to "127.0.0.1".
std::string DottedIP(std::uint32_t ip) {
  return IntToStr(ip >> 24) + '.' + IntToStr((ip >> 16) & 0xFF) + '.' + IntToStr((ip >> 8) & 0xFF) +
         '.' + IntToStr(ip & 0xFF);
}

struct TOnlineInfo {
  std::uint32_t Status = 0;
  std::uint16_t IdleTime = 0;
  TDateTime OnlineTime = 0;
  std::uint16_t Port = 0;
  std::uint32_t InternalIP = 0;
  std::uint32_t ExternalIP = 0;
  std::uint32_t ICQVersion = 0;
  std::uint32_t MirandaVersion = 0;
  std::uint8_t ProtoVer = 0;
  std::string UserCaps;
  std::uint16_t AvatarId = 0;
  std::uint8_t AvatarFlags = 0;
  std::string AvatarHash;
  bool NewXStatusSet = false;
  std::uint8_t NewXStatusMoodNum = 255;
  std::string NewXStatusNote;
  // Direct-connection details of TLV 0x0C.
  std::uint8_t ConnectionType = 0;
  std::uint32_t Cookie = 0;
  bool ExternalSeen = false;
};

void ReadDirectInfo(TByteReader r, TOnlineInfo& info) {
  info.InternalIP = r.U32();
  info.Port = static_cast<std::uint16_t>(r.U32());
  info.ConnectionType = static_cast<std::uint8_t>(r.U8());
  info.ProtoVer = static_cast<std::uint8_t>(r.U16());
  info.Cookie = r.U32();
  r.Skip(8);  // web front port, client features
  info.ICQVersion = r.U32();
  info.MirandaVersion = r.U32();
}

// Items of a 16-bit id, a flag byte and (except for the mood) a byte-length value.
void ReadExtendedItems(TByteReader r, TOnlineInfo& info) {
  while (r.Left() > 0) {
    const auto id = static_cast<std::uint16_t>(r.U16());
    const auto flag = static_cast<std::uint8_t>(r.U8());
    if (!r.Ok()) return;
    if (flag == 4 && id == 13) {
      // The mood: "icqmood" and its number, as many digits as the byte before
      // the name says, less the name's seven.
      const std::string rest = r.Bytes(r.Left());
      const std::size_t at = rest.find("icqmood");
      if (at == std::string::npos) return;
      info.NewXStatusSet = true;
      const int digits = at > 0 ? static_cast<std::uint8_t>(rest[at - 1]) - 7 : 0;
      const std::string number =
          rest.substr(at + 7, digits > 0 ? static_cast<std::size_t>(digits) : 0);
      std::uint32_t mood = 0;
      if (TryStrToInt(number, mood) && mood < 0xFF) {
        info.NewXStatusMoodNum = static_cast<std::uint8_t>(mood);
      }
      return;
    }
    const std::string value = r.Bstr();
    if (!r.Ok()) return;
    if (flag != 4) {
      info.AvatarId = id;
      info.AvatarFlags = flag;
      info.AvatarHash = StrToHexStr(value);
    } else if (value.size() > 4) {
      // A word-length UTF-8 text and a closing word.
      info.NewXStatusNote = MyUTF8Decode(value.substr(2, value.size() - 4));
    }
  }
}

}  // namespace

void TICQClient::HSnac030B(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  TByteReader r(Pkt.Bytes.data() + std::min<std::size_t>(Pkt.Pos, Pkt.DataLen), Readable(Pkt));
  const std::string uin = r.Bstr();
  r.Skip(2);  // warning level
  const std::uint32_t count = r.U16();
  if (!r.Ok() || count == 0) return;

  TOnlineInfo info;
  // As many TLVs as announced and present; a value cut short ends the list.
  for (std::uint32_t i = 0; i < count && r.Left() >= 4; ++i) {
    const std::uint32_t type = r.U16();
    const std::uint32_t length = r.U16();
    if (length > r.Left()) break;
    TByteReader value(Pkt.Bytes.data() + std::min<std::size_t>(Pkt.Pos, Pkt.DataLen) + r.Pos(),
                      length);
    r.Skip(length);
    switch (type) {
      case 0x0003:
        info.OnlineTime = UnixDateTimeToDateTime(value.U32());
        break;
      case 0x0004:
        info.IdleTime = static_cast<std::uint16_t>(value.U16());
        break;
      case 0x0006:
        info.Status = value.U32();
        break;
      case 0x000A:
        info.ExternalIP = value.U32();
        info.ExternalSeen = value.Ok();
        break;
      case 0x000C:
        ReadDirectInfo(value, info);
        break;
      case 0x000D:
        info.UserCaps = value.Bytes(length);
        break;
      case 0x001D:
        ReadExtendedItems(value, info);
        break;
      default:
        break;
    }
  }

  const std::uint64_t session = FSession;
  if (info.ExternalSeen && FDirect) {
    // Whichever of TLVs 0x0A and 0x0C came first.
    if (info.ConnectionType == 4 || info.ConnectionType == 2) {
      // New details serve the next connection; what is open with the peer,
      // transfers included, goes on with the details it started with.
      FDirect->UpdateUser(StrToInt(uin), info.Cookie, info.Port, info.InternalIP,
                          info.ExternalIP);
    } else if (!OnIntError(this, ERR_WARNING, ErrorText(ERRMSG_DC_UNKNOWN_PROXY)) ||
               session != FSession) {
      return;
    }
  }
  if (!Raise(OnStatusChange, uin, info.Status) || session != FSession) return;
  Raise(OnOnlineInfo, uin, info.Port, DottedIP(info.InternalIP), DottedIP(info.ExternalIP),
        info.OnlineTime, info.IdleTime, info.ICQVersion, info.MirandaVersion, info.ProtoVer,
        info.UserCaps, info.AvatarId, info.AvatarFlags, info.AvatarHash, info.NewXStatusSet,
        info.NewXStatusMoodNum, info.NewXStatusNote);
}

}  // namespace icq
