// The contact, visible and invisible lists and their packets, the server-side
// list (its items, its arrival and the acknowledgement of changes), and the
// authorization exchange.
//
// The family-version block that some servers put in front of these SNACs (flag
// 0x8000) is consumed by the dispatch, so each handler reads its own body.
#include <algorithm>
#include <optional>

#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/whole_reads.h"
#include "icq/codec/conversions.h"
#include "icq/codec/list_packets.h"
#include "icq/codec/message_packets.h"

namespace icq {
namespace {

// Item types stored in the type word of each server-side list entry; ReadItem names only the first
// five, and HSnac1306 watches for kItemAvatar.
constexpr std::uint16_t kItemContact = 0;
constexpr std::uint16_t kItemGroup = 1;
constexpr std::uint16_t kItemVisible = 2;
constexpr std::uint16_t kItemInvisible = 3;
constexpr std::uint16_t kItemIgnore = 14;
constexpr std::uint16_t kItemAvatar = 20;

// Texts of a server-side list entry hold at most 255 bytes.
std::string ShortString(std::string text) {
  // Cuts by bytes, not characters, so a UTF-8 derived text may end inside a multi-byte sequence.
  if (text.size() > 255) text.resize(255);
  return text;
}

bool Contains(const TStringList& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Removes only the first match, and does nothing when the text is absent.
void RemoveFrom(TStringList& list, const std::string& text) {
  const auto it = std::find(list.begin(), list.end(), text);
  if (it != list.end()) list.erase(it);
}

// A byte-length UIN that is cut short, or whose length is zero, counts as missing, so callers drop
// the whole packet rather than report an empty UIN.
std::optional<std::string> ReadUin(TRawPkt& pkt) {
  std::optional<std::string> uin = ReadWhole(pkt, 1);
  if (uin && uin->empty()) return std::nullopt;
  return uin;
}

// One item of the server-side list. Nothing when the item is cut short; then
// nothing after it can be trusted either.
struct TReadItem {
  // Filled from the fixed words and the nick, second-text and 0x0066 TLVs; Id and Name are set
  // only for the types listed in ReadItem.
  TSSLItem Item;
  // False for types ReadItem does not list; such items are still returned so that HSnac1306 can
  // see them, but they are not put into the list it hands over.
  bool Known = false;
};

// Reads the 2-byte-length name, four words, then walks the item's TLVs strictly inside its
// declared data length.
std::optional<TReadItem> ReadItem(TRawPkt& pkt) {
  const std::optional<std::string> name = ReadWhole(pkt, 2);
  // Group id, item id, type and the length of the item's data.
  if (!name || Readable(pkt) < 8) return std::nullopt;
  TReadItem read;
  TSSLItem& item = read.Item;
  item.GroupId = static_cast<std::uint16_t>(GetInt(pkt, 2));
  item.ItemId = static_cast<std::uint16_t>(GetInt(pkt, 2));
  item.ItemType = static_cast<std::uint16_t>(GetInt(pkt, 2));
  const std::uint32_t dataLength = GetInt(pkt, 2);
  // Stops before any TLV is read when the declared data would run past the packet, so a truncated
  // item never yields a partial result.
  if (Readable(pkt) < dataLength) return std::nullopt;
  const std::size_t end = pkt.Pos + dataLength;
  std::string nick;
  // A tail shorter than a TLV header is left unread here and skipped below; e.g. 10 data bytes
  // holding one TLV of 4+4 bytes leave 2, which the loop ignores and PktSkip passes over.
  while (end - pkt.Pos >= 4) {
    const std::uint32_t type = GetInt(pkt, 2);
    const std::uint32_t length = GetInt(pkt, 2);
    // A TLV running past its item: the item's data is not what it says.
    if (end - pkt.Pos < length) return std::nullopt;
    const std::string value = GetStr(pkt, length);
    if (type == 0x0131) nick = value;
    if (type == 0x013A) item.SecondText = ShortString(UTF8ToStrSmart(value));
    // Only the presence of this TLV matters; its value is not looked at.
    if (type == 0x0066) item.Authorized = false;
  }
  PktSkip(pkt, end - pkt.Pos);
  switch (item.ItemType) {
    case kItemGroup:
      // A group's id is its group id and its name is the group name; for users the name field
      // holds the UIN and the nick TLV gives the display name.
      item.Id = item.GroupId;
      item.Name = ShortString(UTF8ToStrSmart(*name));
      read.Known = true;
      break;
    case kItemContact:
    case kItemVisible:
    case kItemInvisible:
    case kItemIgnore:
      // The UIN text becomes the numeric id through StrToInt.
      item.Id = StrToInt(*name);
      item.Name = ShortString(UTF8ToStrSmart(nick));
      read.Known = true;
      break;
    default:
      break;
  }
  return read;
}

}  // namespace

// ---- Local lists ----

bool TICQClient::AddContact(std::uint32_t DestUIN) {
  AssertMainThread();
  const std::string uin = IntToStr(DestUIN);
  // A duplicate changes nothing and sends nothing; when logged out the UIN is only stored, to go
  // with the list sent later.
  if (Contains(ContactList, uin)) return false;
  ContactList.push_back(uin);
  if (FLoggedIn) {
    TRawPkt pkt;
    CreateCLI_ADDCONTACT(pkt, uin, FSeq);
    Send(pkt);
  }
  return true;
}

bool TICQClient::AddContactMulti(std::span<const std::uint32_t> UINs) {
  AssertMainThread();
  // Appends every UIN without a duplicate check, and passes a copy so the batches below read from
  // storage the caller cannot change mid-send.
  std::vector<std::uint32_t> uins(UINs.begin(), UINs.end());
  for (std::uint32_t uin : uins) ContactList.push_back(IntToStr(uin));
  SendContactList(std::move(uins));
  return true;
}

bool TICQClient::AddContactVisible(std::uint32_t DestUIN) {
  AssertMainThread();
  const std::string uin = IntToStr(DestUIN);
  if (Contains(VisibleList, uin)) return false;
  VisibleList.push_back(uin);
  if (FLoggedIn) SendPrivacyList(true, {uin});
  return true;
}

bool TICQClient::AddContactInvisible(std::uint32_t DestUIN) {
  AssertMainThread();
  const std::string uin = IntToStr(DestUIN);
  if (Contains(InvisibleList, uin)) return false;
  InvisibleList.push_back(uin);
  if (FLoggedIn) SendPrivacyList(false, {uin});
  return true;
}

void TICQClient::RemoveContact(std::uint32_t DestUIN) {
  AssertMainThread();
  // Removing an absent UIN is silent, but the removal is still sent while logged in.
  RemoveFrom(ContactList, IntToStr(DestUIN));
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_REMOVECONTACT(pkt, DestUIN, FSeq);
  Send(pkt);
}

void TICQClient::RemoveContactVisible(std::uint32_t DestUIN) {
  AssertMainThread();
  RemoveFrom(VisibleList, IntToStr(DestUIN));
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_REMVISIBLE(pkt, DestUIN, FSeq);
  Send(pkt);
}

void TICQClient::RemoveContactInvisible(std::uint32_t DestUIN) {
  AssertMainThread();
  RemoveFrom(InvisibleList, IntToStr(DestUIN));
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_REMINVISIBLE(pkt, DestUIN, FSeq);
  Send(pkt);
}

void TICQClient::RequestContactList() {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_REQROSTER(pkt, FSeq);
  Send(pkt);
}

// Releasing the list ends its ownership here when no handler took it.
void TICQClient::DestroyUINList(std::unique_ptr<TSSLList>& List) {
  List.reset();
}

// Taken by value so the span below stays valid even if Send runs callbacks that change the
// caller's data.
bool TICQClient::SendContactList(std::vector<std::uint32_t> UINs) {
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  std::span<const std::uint32_t> rest(UINs);
  TRawPkt pkt;
  do {
    // The builder reports how many UINs fit one packet; if each took 100, then 250 UINs go out as
    // 100, 100 and 50.
    const std::size_t count = CreateCLI_ADDCONTACT_MULTI(pkt, rest, FSeq);
    Send(pkt);
    // Send may run handlers that destroy the client or start a new session; then nothing more of
    // this object is touched and false is returned.
    if (alive.expired() || session != FSession) return false;
    rest = rest.subspan(count);
  } while (!rest.empty());
  return true;
}

bool TICQClient::SendPrivacyList(bool Visible, TStringList UINs) {
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  std::span<const std::string> rest(UINs);
  TRawPkt pkt;
  // An empty list still goes out: it tells the server there is none.
  do {
    const std::size_t count =
        Visible ? CreateCLI_ADDVISIBLE(pkt, rest, FSeq) : CreateCLI_ADDINVISIBLE(pkt, rest, FSeq);
    Send(pkt);
    if (alive.expired() || session != FSession) return false;
    rest = rest.subspan(count);
  } while (!rest.empty());
  return true;
}

// ---- Server-side list ----

void TICQClient::SendSSLItem(bool Built, const TRawPkt& Pkt) {
  // The builders return false when the item would not fit one packet; that item is reported as a
  // warning and never sent.
  if (Built) {
    Send(Pkt);
    return;
  }
  OnIntError(this, ERR_WARNING,
             ErrorText(ERRMSG_SEND) + ": the server-side list item does not fit one packet");
}

void TICQClient::SSLActivate() {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SSL_ACTIVATE(pkt, FSeq);
  Send(pkt);
}

void TICQClient::SSLChangeStart(bool FirstUpload) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_ADDSTART(pkt, FirstUpload, FSeq);
  Send(pkt);
}

void TICQClient::SSLChangeEnd() {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_ADDEND(pkt, FSeq);
  Send(pkt);
}

void TICQClient::SSLAddGroup(const std::string& GroupName, std::uint16_t GroupId) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  // A group is an item of type kItemGroup with item id 0, its name in place of a UIN and no nick
  // or second text.
  SendSSLItem(CreateCLI_ADDBUDDY(pkt, GroupName, "", "", GroupId, 0, kItemGroup, false, FSeq), pkt);
}

void TICQClient::SSLAddUser(std::uint16_t GroupId, std::uint16_t ItemId, const std::string& DestUIN,
                            const std::string& Nick, const std::string& SecondText,
                            bool AwaitingAuth, bool Update) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  const bool built = Update ? CreateCLI_UPDATEBUDDY(pkt, DestUIN, Nick, SecondText, GroupId, ItemId,
                                                    kItemContact, AwaitingAuth, FSeq)
                            : CreateCLI_ADDBUDDY(pkt, DestUIN, Nick, SecondText, GroupId, ItemId,
                                                 kItemContact, AwaitingAuth, FSeq);
  SendSSLItem(built, pkt);
}

void TICQClient::SSLDelUser(std::uint16_t GroupId, std::uint16_t ItemId, const std::string& DestUIN,
                            const std::string& Nick, const std::string& SecondText,
                            bool AwaitingAuth) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  SendSSLItem(CreateCLI_DELETEBUDDY(pkt, DestUIN, Nick, SecondText, GroupId, ItemId, kItemContact,
                                    AwaitingAuth, true, FSeq),
              pkt);
}

void TICQClient::SSLDelGroup(const std::string& GroupName, std::uint16_t GroupId) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  SendSSLItem(
      CreateCLI_DELETEBUDDY(pkt, GroupName, "", "", GroupId, 0, kItemGroup, false, true, FSeq),
      pkt);
}

void TICQClient::SSLUpdateGroup(const std::string& GroupName, std::uint16_t GroupId,
                                const TStringList& ItemIds) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  SendSSLItem(CreateCLI_UPDATEGROUP(pkt, GroupName, GroupId, ItemIds, FSeq), pkt);
}

void TICQClient::SSLAddUserIntoList(std::uint16_t ItemId, const std::string& DestUIN,
                                    std::uint16_t ListType) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  // Visible, invisible and ignore entries sit in group 0; ListType picks which list.
  SendSSLItem(CreateCLI_ADDBUDDY(pkt, DestUIN, "", "", 0, ItemId, ListType, false, FSeq), pkt);
}

void TICQClient::SSLDelUserFromList(std::uint16_t ItemId, const std::string& DestUIN,
                                    std::uint16_t ListType) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  SendSSLItem(CreateCLI_DELETEBUDDY(pkt, DestUIN, "", "", 0, ItemId, ListType, false, true, FSeq),
              pkt);
}

void TICQClient::HSnac1306(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  // List version, item count.
  if (Readable(Pkt) < 3) return;
  // Skips the one-byte list version; the 3-byte check above covers it and the two-byte count.
  PktSkip(Pkt, 1);
  const std::uint32_t count = GetInt(Pkt, 2);
  auto list = std::make_unique<TSSLList>();
  bool anyWhole = false;
  // A count larger than the items ends with the last whole one.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::optional<TReadItem> read = ReadItem(Pkt);
    if (!read) break;
    anyWhole = true;
    // Recorded for every avatar item, even though it is left out of the list; UploadAvatar then
    // sends an update instead of an add for this id.
    if (read->Item.ItemType == kItemAvatar) FAvatarItemId = read->Item.ItemId;
    if (read->Known) list->push_back(read->Item);
  }
  // Not one item could be read: there is no list to hand over. A fresh
  // account's list is empty, and that is an answer too.
  if (!anyWhole && count != 0) return;
  if (OnServerListRecv) {
    // Ownership of the list moves to the handler; without one it is released at once.
    Raise(OnServerListRecv, std::move(list));
  } else {
    DestroyUINList(list);
  }
}

void TICQClient::HSnac130e(const TFlapHdr&, const TSnacHdr& Snac, TRawPkt& Pkt) {
  // Without a result code there is nothing to report (least of all success).
  if (Readable(Pkt) < 2) return;
  auto code = static_cast<std::uint16_t>(GetInt(Pkt, 2));
  // Any code other than 0x00, 0x02, 0x03 or 0x0E is reported as 0x0A, so 0x0005 reaches the
  // handler as 0x0A; the SNAC's request id lets the handler match the change it sent.
  if (code != 0x00 && code != 0x02 && code != 0x03 && code != 0x0E) code = 0x0A;
  Raise(OnSSLChangeResponse, Snac.RequestId, code);
}

// ---- Authorization ----

void TICQClient::SendAuthRequest(std::uint32_t DestUIN, const std::string& Reason) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // Headers, UIN, reason length and the two closing bytes around the reason.
  if (TFLAPSZ + TSNACSZ + 11 + 2 + 2 + StrToUTF8(Reason).size() > kRawPktSize) {
    OnIntError(this, ERR_WARNING,
               ErrorText(ERRMSG_SEND) + ": the authorization request does not fit one packet");
    return;
  }
  TRawPkt pkt;
  CreateCLI_REQAUTH(pkt, DestUIN, Reason, FSeq);
  Send(pkt);
}

void TICQClient::SendAuthResponse(std::uint32_t DestUIN, bool Grant, const std::string& Reason) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // A grant carries no reason.
  const std::string reason = Grant ? std::string() : Reason;
  // One more byte than the request for the grant flag.
  if (TFLAPSZ + TSNACSZ + 11 + 1 + 2 + 2 + reason.size() > kRawPktSize) {
    OnIntError(this, ERR_WARNING,
               ErrorText(ERRMSG_SEND) + ": the authorization reply does not fit one packet");
    return;
  }
  TRawPkt pkt;
  CreateCLI_AUTHORIZE(pkt, DestUIN, Grant ? 1 : 0, reason, FSeq);
  Send(pkt);
}

void TICQClient::HSnac030A(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  // One byte-length UIN after another; a UIN cut short ends the list.
  TStringList refused;
  // Stops at the end of the packet or at the first UIN that cannot be read whole; the UINs before
  // it are still reported.
  while (Readable(Pkt) > 0) {
    const std::optional<std::string> uin = ReadUin(Pkt);
    if (!uin) break;
    refused.push_back(*uin);
  }
  // An empty or unreadable packet raises nothing.
  if (!refused.empty()) Raise(OnContactsRefused, refused);
}

void TICQClient::HSnac1319(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  const std::optional<std::string> uin = ReadUin(Pkt);
  if (!uin) return;
  // The reason has a two-byte length; if it is cut short the request is dropped rather than
  // reported without a reason.
  const std::optional<std::string> reason = ReadWhole(Pkt, 2);
  if (!reason) return;
  Raise(OnAuthRequest, *uin, UTF8ToStrSmart(*reason));
}

void TICQClient::HSnac131b(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  const std::optional<std::string> uin = ReadUin(Pkt);
  if (!uin || Readable(Pkt) < 1) return;
  // Only the value 1 counts as a grant; every other byte is a refusal.
  const bool granted = GetInt(Pkt, 1) == 1;
  const std::optional<std::string> reason = ReadWhole(Pkt, 2);
  if (!reason) return;
  // Unlike HSnac1319, this reason is passed on as received, without UTF8ToStrSmart.
  Raise(OnAuthResponse, *uin, granted, *reason);
}

void TICQClient::HSnac131C(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  const std::optional<std::string> uin = ReadUin(Pkt);
  if (!uin) return;
  // Only the UIN is read; anything after it in the packet is ignored.
  Raise(OnAddedYou, *uin);
}

}  // namespace icq
