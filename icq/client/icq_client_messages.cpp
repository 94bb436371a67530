// Instant messages through the server: sending, and parsing of message
// channels 1, 2 and 4 with the acknowledgement of channel 2, the server's and
// the peers' acknowledgements and typing notifications.
#include <algorithm>
#include <array>

#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/message_texts.h"
#include "icq/codec/codepage.h"
#include "icq/codec/conversions.h"
#include "icq/codec/message_packets.h"
#include "icq/direct/file_name.h"

namespace icq {

// The 8-byte cookie and the channel of an incoming message, as received.
struct TICQClient::TIcbmHeader {
  std::array<std::uint8_t, 10> Bytes{};
  std::uint32_t CookieHigh = 0;
  std::uint16_t ID = 0;
};

// The start of a channel-2 message's extension data, echoed in its acknowledgement.
struct TICQClient::TExtensionHeader {
  std::array<std::uint8_t, 47> Bytes{};
  std::uint16_t Sequence = 0;
  std::uint8_t MessageType = 0;
  std::uint8_t MessageFlags = 0;
};

namespace {

constexpr std::uint8_t kMsgFile = 0x03;
constexpr std::uint8_t kMsgUrl = 0x04;
constexpr std::uint8_t kMsgWebPager = 0x0D;
constexpr std::uint8_t kMsgPlainAlt = 0x93;

bool IsAutoMessage(std::uint8_t type) {
  return (type & 0xE0) == 0xE0;
}

// Copies up to `count` bytes at the read position (zeros where the data ends)
// and moves past them.
template <std::size_t N>
void CopyAhead(TRawPkt& pkt, std::array<std::uint8_t, N>& out) {
  const std::size_t available = std::min(PktLeft(pkt), N);
  std::copy_n(pkt.Bytes.begin() + pkt.Pos, available, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(available), out.end(), 0);
}

bool HasHighBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// The position just past the value of a TLV whose header was read at `pos`.
std::size_t TlvEnd(const TRawPkt& pkt, std::size_t length) {
  return std::min<std::size_t>(pkt.Pos + length, pkt.DataLen);
}

void SeekTo(TRawPkt& pkt, std::size_t pos) {
  if (pos > pkt.Pos) PktSkip(pkt, pos - pkt.Pos);
}

std::size_t LeftBefore(const TRawPkt& pkt, std::size_t end) {
  return pkt.Pos < end ? end - pkt.Pos : 0;
}

// Moves to the value of the next TLV of `type`, skipping the others; false when
// none is left. `end` is where that value ends within the data.
bool FindTlv(TRawPkt& pkt, std::uint16_t type, std::size_t& end) {
  while (PktLeft(pkt) >= 4) {
    const std::uint32_t found = GetInt(pkt, 2);
    const std::uint32_t length = GetInt(pkt, 2);
    end = TlvEnd(pkt, length);
    if (found == type) return true;
    SeekTo(pkt, end);
  }
  return false;
}

// The text of a contacts plugin message, read from just after the plugin name.
// Peers put 15 bytes there, then the length of the rest (the text's length + 4)
// and the text with its own length; read from 4 bytes on, such a list would be
// cut after 256 bytes. A text right after 4 bytes is read as well.
std::string ContactsText(TRawPkt& pkt) {
  const std::uint16_t start = pkt.Pos;
  PktSkip(pkt, 15);
  const std::uint32_t rest = GetLInt(pkt, 4);
  const std::uint16_t text = pkt.Pos;
  const std::uint32_t length = GetLInt(pkt, 4);
  if (rest >= 4 && rest - 4 == length && length <= PktLeft(pkt)) {
    pkt.Pos = text;
    return GetDWStr(pkt);
  }
  pkt.Pos = start;
  PktSkip(pkt, 4);
  return GetDWStr(pkt);
}

}  // namespace

std::uint32_t TICQClient::MessageCookieLow() {
  return FRandom->Below(0xFFFFAA);
}

// ---- Sending ----

void TICQClient::SendICQMessage(std::uint32_t DestUIN, const std::string& Msg) {
  if (!FLoggedIn) return;
  // Servers that re-encode texts read character set 0 as UTF-8 and turn 8-bit
  // letters into question marks; 3 says "the local 8-bit code page".
  const std::uint16_t charset = HasHighBytes(Msg) ? 0x0003 : 0x0000;
  TRawPkt pkt;
  CreateCLI_SENDMSG(pkt, 0, MessageCookieLow(), DestUIN, Msg, charset, FSeq);
  Send(pkt);
}

void TICQClient::SendICQMessage(std::uint32_t DestUIN, const std::string& Msg, TMessageForm Form) {
  if (Form == MF_8BIT) {
    SendICQMessage(DestUIN, Msg);
    return;
  }
  if (!FLoggedIn) return;
  std::string text;
  std::uint16_t charset = 0x0000;
  if (Form == MF_UCS2) {
    charset = 0x0002;
    text.reserve(Msg.size() * 2);
    for (const char c : Msg) {
      const char32_t code = codepage::toUnicode(static_cast<unsigned char>(c));
      text += static_cast<char>((code >> 8) & 0xFF);
      text += static_cast<char>(code & 0xFF);
    }
  } else {
    text = StrToUTF8(Msg);
  }
  TRawPkt pkt;
  CreateCLI_SENDMSG(pkt, 0, MessageCookieLow(), DestUIN, text, charset, FSeq);
  Send(pkt);
}

void TICQClient::SendURL(std::uint32_t DestUIN, const std::string& URL,
                         const std::string& Description) {
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SENDURL(pkt, 0, MessageCookieLow(), UIN, DestUIN, URL, Description, FSeq);
  Send(pkt);
}

void TICQClient::SendMessageAdvanced(std::uint32_t DestUIN, const std::string& Msg,
                                     std::uint16_t ID, bool RTFFormat) {
  if (!FLoggedIn || Msg.empty()) return;
  TRawPkt pkt;
  CreateCLI_SENDMSG_ADVANCED(pkt, FStatus, ID, DestUIN, Msg, RTFFormat, FSeq);
  Send(pkt);
}

bool TICQClient::SendContacts(std::uint32_t DestUIN, const TStringList& Contacts,
                              std::uint16_t ID) {
  if (!FLoggedIn) return false;
  TRawPkt pkt;
  CreateCLI_SENDCONTACTS(pkt, FStatus, ID, DestUIN, Contacts, FSeq);
  Send(pkt);
  return true;
}

bool TICQClient::RequestContacts(std::uint32_t DestUIN, const std::string& Reason,
                                 std::uint16_t ID) {
  if (!FLoggedIn) return false;
  TRawPkt pkt;
  CreateCLI_SENDCONTACTS_REQ(pkt, FStatus, ID, DestUIN, Reason, FSeq);
  Send(pkt);
  return true;
}

void TICQClient::SendTypingNotification(const std::string& DestUIN,
                                        std::uint16_t NotificationType) {
  if (DestUIN.empty() || !FLoggedIn || !TypingNotifications) return;
  TRawPkt pkt;
  CreateCLI_TYPING_NOTIFICATION(pkt, DestUIN, NotificationType, FSeq);
  Send(pkt);
}

void TICQClient::SendYouWereAdded(std::uint32_t DestUIN) {
  TRawPkt pkt;
  CreateCLI_SEND_YOU_WERE_ADDED(pkt, 0, MessageCookieLow(), DestUIN, UIN, FSeq);
  Send(pkt);
}

void TICQClient::RequestAwayMsg(std::uint32_t DestUIN, std::uint16_t ID, std::uint8_t AwayStatus) {
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_REQAWAYMSG(pkt, FStatus, ID, DestUIN, AwayStatus, FSeq);
  Send(pkt);
}

// ---- Receiving ----

void TICQClient::HSnac0407(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  TIcbmHeader header;
  CopyAhead(Pkt, header.Bytes);
  header.CookieHigh = GetInt(Pkt, 4);
  header.ID = static_cast<std::uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 2);
  const std::uint32_t channel = GetInt(Pkt, 2);
  if (channel != 1 && channel != 2 && channel != 4) return;
  const std::string sender = GetLStr(Pkt);
  switch (channel) {
    case 1:
      HandleMessageChannel1(Pkt, sender);
      return;
    case 2:
      HandleMessageChannel2(Pkt, header, sender);
      return;
    default:
      HandleMessageChannel4(Pkt, sender);
      return;
  }
}

// Skips the warning level and the sender's user-info TLVs.
static void SkipUserInfo(TRawPkt& pkt) {
  PktSkip(pkt, 2);
  const std::uint32_t count = GetInt(pkt, 2);
  for (std::uint32_t i = 0; i < count && PktLeft(pkt) >= 4; ++i) {
    PktSkip(pkt, 2);
    PktSkip(pkt, GetInt(pkt, 2));
  }
}

void TICQClient::HandleMessageChannel1(TRawPkt& Pkt, const std::string& Sender) {
  SkipUserInfo(Pkt);
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  while (PktLeft(Pkt) >= 4) {
    const std::uint32_t type = GetInt(Pkt, 2);
    const std::uint32_t length = GetInt(Pkt, 2);
    if (type == 0) return;
    const std::size_t end = TlvEnd(Pkt, length);
    if (type == 0x0002) {
      PktSkip(Pkt, 2);  // capabilities fragment
      PktSkip(Pkt, GetInt(Pkt, 2));
      PktSkip(Pkt, 2);  // text fragment
      const std::uint32_t fragment = GetInt(Pkt, 2);
      const std::uint32_t charset = GetInt(Pkt, 2);
      PktSkip(Pkt, 2);  // subset
      const std::size_t textLength = fragment >= 4 ? fragment - 4 : 0;
      std::string text =
          GetStr(Pkt, static_cast<long long>(std::min(textLength, LeftBefore(Pkt, end))));
      TMessageForm form = MF_8BIT;
      if (charset == 0x0002) {
        text = UCS2BEToStr(text);
        form = MF_UCS2;
      } else if (charset == 0x0000 || charset == 0x0003) {
        // Servers that re-encode texts forward them as UTF-8 under these sets; an
        // 8-bit text that is not UTF-8 comes back unchanged.
        std::string decoded = MyUTF8Decode(text);
        if (charset == 0x0000 && decoded != text) form = MF_UTF8;
        text = std::move(decoded);
      }
      if (ConvertToPlaintext) text = RTF2Plain(text);
      if (!text.empty()) {
        FIncomingForm = form;
        Raise(OnMessageRecv, text, Sender);
        // The rest belongs to a session the handler ended or replaced.
        if (alive.expired() || session != FSession) return;
      }
    }
    SeekTo(Pkt, end);
  }
}

void TICQClient::HandleMessageChannel2(TRawPkt& Pkt, const TIcbmHeader& Header,
                                       const std::string& Sender) {
  SkipUserInfo(Pkt);
  std::size_t end = 0;
  if (!FindTlv(Pkt, 0x0005, end)) return;
  // Rendezvous data: only requests (command 0) carry a message.
  if (GetInt(Pkt, 2) != 0) return;
  PktSkip(Pkt, 8 + 16);  // cookie copy and capability
  bool flagTlv = false;
  while (LeftBefore(Pkt, end) >= 4) {
    const std::uint32_t inner = GetInt(Pkt, 2);
    const std::uint32_t innerLength = GetInt(Pkt, 2);
    const std::size_t innerEnd = TlvEnd(Pkt, innerLength);
    if (inner == 0x2711) {
      HandleExtensionData(Pkt, Header, Sender, flagTlv);
      return;
    }
    if (inner == 0x000F) flagTlv = true;
    SeekTo(Pkt, innerEnd);
  }
}

void TICQClient::HandleExtensionData(TRawPkt& Pkt, const TIcbmHeader& Header,
                                     const std::string& Sender, bool FlagTlvSeen) {
  TExtensionHeader ext;
  CopyAhead(Pkt, ext.Bytes);
  if (GetInt(Pkt, 2) != 0x1B00) return;  // little-endian 27, the first header's length
  PktSkip(Pkt, 27);
  ext.Sequence = static_cast<std::uint16_t>(GetInt(Pkt, 4));
  PktSkip(Pkt, 12);
  ext.MessageType = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  ext.MessageFlags = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 4);  // status and priority

  const std::uint8_t type = ext.MessageType;
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  auto ack = [&] {
    if (!alive.expired() && session == FSession) SendAdvancedAck(Header, Sender, ext);
  };

  if (IsAutoMessage(type) && ext.MessageFlags == 3) {
    // A peer's away message returned to us.
    if (!FlagTlvSeen) {
      const std::string text = GetLNTS(Pkt);
      if (!Raise(OnAutoMsgResponse, Sender, Header.ID, type, text)) return;
    }
    ack();
    return;
  }
  if (type == kMsgFile) {
    TFTRequestRec request;
    request.ReqType = 1;
    request.ITime = Header.CookieHigh;
    request.IRandomID = Header.ID;
    request.UIN = StrToInt(Sender);
    request.Description = GetLNTS(Pkt);
    PktSkip(Pkt, 4);
    request.RawFileName = GetLNTS(Pkt);
    request.FileName = SafeFileName(request.RawFileName);
    request.FileSize = GetLInt(Pkt, 4);
    request.Seq = ext.Sequence;
    request.Port = 0;
    Raise(OnFTRequest, request);
    return;
  }
  if (type == kMsgPlugin) {
    GetLNTS(Pkt);
    PktSkip(Pkt, 20);
    const std::string name = GetDWStr(Pkt);
    if (name.find("File") != std::string::npos) {
      PktSkip(Pkt, 19);
      TFTRequestRec request;
      request.ReqType = 1;
      request.ITime = Header.CookieHigh;
      request.IRandomID = Header.ID;
      request.UIN = StrToInt(Sender);
      request.Description = GetDWStr(Pkt);
      request.Port = static_cast<std::uint16_t>(GetInt(Pkt, 2));  // big-endian, unlike the rest
      PktSkip(Pkt, 2);
      // Little-endian like all of this block, as the file answers write it: the
      // name with its length counting a zero (some count two), then the size.
      request.RawFileName = GetLNTS(Pkt);
      while (!request.RawFileName.empty() && request.RawFileName.back() == '\0') {
        request.RawFileName.pop_back();
      }
      request.FileName = SafeFileName(request.RawFileName);
      request.FileSize = GetLInt(Pkt, 4);
      request.Seq = ext.Sequence;
      Raise(OnFTRequest, request);
      return;
    }
    if (name.find("Request For Contacts") != std::string::npos) {
      PktSkip(Pkt, 19);
      const std::string reason = GetDWStr(Pkt);
      if (!Raise(OnContactListRequest, Sender, reason)) return;
    } else if (name.find("Contacts") != std::string::npos) {
      const TStringList contacts = ParseContacts(ContactsText(Pkt));
      if (!Raise(OnContactListRecv, Sender, contacts)) return;
    } else if (name.find("Web Page Address (URL)") != std::string::npos) {
      PktSkip(Pkt, 19);
      std::string description, url;
      SplitUrl(GetDWStr(Pkt), description, url);
      if (url.size() > 255) url.resize(255);
      if (!Raise(OnURLRecv, description, url, Sender)) return;
    }
    ack();
    return;
  }

  std::string text = GetLNTS(Pkt);
  // The acknowledgement goes out before the message is reported.
  if (!SendAdvancedAck(Header, Sender, ext)) return;
  if (text.empty()) return;
  if (type == kMsgPlain || type == kMsgPlainAlt) {
    if (ConvertToPlaintext) text = RTF2Plain(text);
    std::string decoded = MyUTF8Decode(text);
    FIncomingForm = decoded != text ? MF_UTF8 : MF_8BIT;
    Raise(OnMessageRecv, decoded, Sender);
  } else if (type == kMsgUrl) {
    std::string description, url;
    SplitUrl(text, description, url);
    Raise(OnURLRecv, description, url, Sender);
  }
}

bool TICQClient::SendAdvancedAck(const TIcbmHeader& Header, const std::string& Sender,
                                 const TExtensionHeader& Extension) {
  TRawPkt pkt;
  PktInit(pkt, 2, FSeq);
  PktSnac(pkt, 0x0004, 0x000B, 0, 0);
  PktAddArrBuf(pkt, Header.Bytes.data(), Header.Bytes.size());
  PktLStr(pkt, Sender);
  PktInt(pkt, 0x0003, 2);
  PktAddArrBuf(pkt, Extension.Bytes.data(), Extension.Bytes.size());
  PktInt(pkt, 0, 4);  // status and priority
  if (IsAutoMessage(Extension.MessageType)) {
    PktLNTS(pkt, AutoAwayMessage);
  } else {
    // An empty text, foreground and background colours.
    static constexpr std::uint8_t kEmptyText[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0xFF, 0xFF, 0xFF, 0x00};
    PktAddArrBuf(pkt, kEmptyText, sizeof kEmptyText);
  }
  PktFinal(pkt);
  return Send(pkt);
}

void TICQClient::HandleMessageChannel4(TRawPkt& Pkt, const std::string& Sender) {
  SkipUserInfo(Pkt);
  std::size_t end = 0;
  if (!FindTlv(Pkt, 0x0005, end)) return;
  PktSkip(Pkt, 4);  // the sender's UIN again
  // Type in the low byte, flags in the high one: flags match no type below.
  const std::uint32_t kind = GetLInt(Pkt, 2);
  std::string text = GetLNTS(Pkt);
  if (kind == kMsgPlugin) {
    PktSkip(Pkt, 20);
    const std::string name = GetDWStr(Pkt);
    if (name.find("ICQSMS") == std::string::npos) return;
    PktSkip(Pkt, 7);
    const std::string xml = GetDWStr(Pkt);
    Raise(OnSMSReply, GetXMLEntry("source", xml), GetXMLEntry("sender", xml),
          GetXMLEntry("time", xml), UTF8ToStrSmart(GetXMLEntry("text", xml)));
    return;
  }
  if (text.empty()) return;
  switch (kind) {
    case kMsgPlain:
      if (ConvertToPlaintext) text = RTF2Plain(text);
      FIncomingForm = MF_8BIT;
      Raise(OnMessageRecv, text, Sender);
      return;
    case kMsgUrl: {
      std::string description, url;
      SplitUrl(text, description, url);
      Raise(OnURLRecv, description, url, Sender);
      return;
    }
    case kMsgWebPager: {
      const TWebPagerText pager = ParseWebPager(text);
      Raise(OnWPagerRecv, pager.Sender, pager.Email, pager.SenderIP, pager.Msg);
      return;
    }
    default:
      return;
  }
}

void TICQClient::HSnac040C(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  PktSkip(Pkt, 4);
  const auto id = static_cast<std::uint16_t>(GetInt(Pkt, 4));
  PktSkip(Pkt, 2);
  const std::string uin = GetLStr(Pkt);
  Raise(OnMsgAck, uin, id);
}

void TICQClient::HSnac040b(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  PktSkip(Pkt, 4);
  const auto id = static_cast<std::uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 4);
  const std::string uin = GetLStr(Pkt);
  PktSkip(Pkt, 2 + 45);
  const auto type = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 1);
  const auto status = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 3);
  switch (status) {
    case 0:
    case 4:
    case 9:
    case 10:
    case 12:
    case 14:
      break;
    default:
      return;
  }
  if (IsAutoMessage(type)) {
    Raise(OnAutoMsgResponse, uin, id, type, GetLNTS(Pkt));
    return;
  }
  const std::string text = status != 0 ? GetLNTS(Pkt) : std::string();
  Raise(OnAdvancedMsgAck, uin, id, status, text);
}

void TICQClient::HSnac0414(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  PktSkip(Pkt, 8 + 2);
  const std::string uin = GetLStr(Pkt);
  const auto type = static_cast<std::uint16_t>(GetInt(Pkt, 2));
  Raise(OnTypingNotification, uin, type);
}

}  // namespace icq
