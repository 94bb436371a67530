// Stored (offline) messages and the replies of the ICQ extension service (the
// meta channel, SNAC 0x15/0x03): the request, one event per stored message, and
// the acknowledgement that deletes them on the server.
#include <algorithm>
#include <optional>

#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/message_texts.h"
#include "icq/client/detail/whole_reads.h"
#include "icq/codec/conversions.h"
#include "icq/codec/message_packets.h"

namespace icq {
namespace {

// Reply types as read big-endian from their little-endian bytes.
constexpr std::uint32_t kStoredMessage = 0x4100;  // 0x0041
constexpr std::uint32_t kStoredEnd = 0x4200;      // 0x0042
constexpr std::uint32_t kMetaInfo = 0xDA07;       // 0x07DA

constexpr std::uint16_t kStoredPlain = 0x0001;
constexpr std::uint16_t kStoredUrl = 0x0004;
constexpr std::uint16_t kStoredWebPager = 0x000D;

struct TStoredMessage {
  std::string UIN;
  TDateTime DateTime = 0;
  std::uint16_t Type = 0;  // type in the low byte, flags in the high one
  std::string Text;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long DaysFromCivil(long year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

bool IsLeap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The fields as sent, without time-zone conversion; fields that form no date or
// time (month 0, day 32, hour 24) give 0, and the message is still delivered.
TDateTime StoredDateTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                         unsigned minute) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year == 0 || month < 1 || month > 12 || hour > 23 || minute > 59) return 0;
  const unsigned last = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day < 1 || day > last) return 0;
  constexpr long kDaysBefore1970 = 25569;  // from 30 December 1899
  return static_cast<double>(DaysFromCivil(year, month, day) + kDaysBefore1970) +
         (hour * 60.0 + minute) / 1440.0;
}

// A stored-message record after its reply type; nothing when it is cut short.
std::optional<TStoredMessage> ReadStoredMessage(TRawPkt& pkt) {
  // Request sequence, UIN, year, month, day, hour, minute, type, text length.
  if (Readable(pkt) < 16) return std::nullopt;
  TStoredMessage m;
  PktSkip(pkt, 2);
  m.UIN = IntToStr(GetLInt(pkt, 4));
  const std::uint32_t year = GetLInt(pkt, 2);
  const std::uint32_t month = GetInt(pkt, 1);
  const std::uint32_t day = GetInt(pkt, 1);
  const std::uint32_t hour = GetInt(pkt, 1);
  const std::uint32_t minute = GetInt(pkt, 1);
  m.DateTime = StoredDateTime(year, month, day, hour, minute);
  m.Type = static_cast<std::uint16_t>(GetLInt(pkt, 2));
  // The length counts the terminating zero, which some servers leave out: a
  // text that ends at the record's end is whole, one that ends before it is not.
  const std::uint32_t length = GetLInt(pkt, 2);
  const std::uint32_t textLength = length > 0 ? length - 1 : 0;
  if (Readable(pkt) < textLength) return std::nullopt;
  m.Text = GetStr(pkt, textLength);
  return m;
}

}  // namespace

void TICQClient::RequestOfflineMessages() {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_TOICQSRV(pkt, UIN, kIcqReqOfflineMsgs, nullptr, 0, FSeq, FMetaSeq);
  Send(pkt);
}

void TICQClient::HSnac1503(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  if (Readable(Pkt) < 4 || GetInt(Pkt, 2) != 0x0001) return;
  const std::size_t length = GetInt(Pkt, 2);
  // Nothing is read past TLV 1 either: a reply whose length says less than it
  // carries ends where the length says.
  Pkt.DataLen = static_cast<std::uint16_t>(std::min<std::size_t>(Pkt.Pos + length, Pkt.DataLen));
  // Chunk length, own UIN, reply type.
  if (Readable(Pkt) < 8) return;
  PktSkip(Pkt, 2 + 4);
  switch (GetInt(Pkt, 2)) {
    case kStoredMessage: {
      const std::optional<TStoredMessage> m = ReadStoredMessage(Pkt);
      if (!m) return;
      // Servers that re-encode texts store them as UTF-8, as they forward live ones.
      std::string text = MyUTF8Decode(m->Text);
      if (ConvertToPlaintext) text = RTF2Plain(text);
      switch (m->Type) {
        case kStoredPlain:
          Raise(OnOfflineMsgRecv, m->DateTime, text, m->UIN);
          return;
        case kStoredUrl: {
          std::string description, url;
          SplitUrl(text, description, url);
          Raise(OnOfflineURLRecv, m->DateTime, description, url, m->UIN);
          return;
        }
        case kStoredWebPager: {
          const TWebPagerText pager = ParseWebPager(text);
          Raise(OnWPagerRecv, pager.Sender, pager.Email, pager.SenderIP, pager.Msg);
          return;
        }
        default:
          return;
      }
    }
    case kStoredEnd: {
      if (!FLoggedIn) return;
      // The server deletes what it delivered when this arrives. The meta sequence
      // runs on: directory requests may still wait for theirs.
      TRawPkt pkt;
      CreateCLI_ACKOFFLINEMSGS(pkt, UIN, FSeq, FMetaSeq);
      Send(pkt);
      return;
    }
    case kMetaInfo:
      HandleMetaInfo(Pkt);
      return;
    default:
      return;
  }
}

}  // namespace icq
