/*
 * Walks the tunnel's length-prefixed records and decodes the hello reply. ForEachHttpRecord hands
 * each record that fits the given bytes to the sink, and ReadHttpHelloReply reads its fields from
 * offset 10 of one record.
 */
#include "icq/net/http_records.h"

#include "icq/codec/raw_packet.h"

namespace icq {

void ForEachHttpRecord(const std::uint8_t* data, std::size_t length,
                       const std::function<bool(const THttpRecord&)>& sink) {
  std::size_t pos = 0;
  while (length - pos >= 2) {
    const std::size_t n = static_cast<std::size_t>(data[pos] << 8 | data[pos + 1]);
    // Requiring at least 12 bytes keeps the type read at Envelope[2..3] in bounds.
    if (n > 8192 || n < 12 || length - pos - 2 < n) return;
    THttpRecord record;
    record.Envelope = data + pos + 2;
    record.Length = n;
    record.Type = static_cast<std::uint16_t>(record.Envelope[2] << 8 | record.Envelope[3]);
    if (!sink(record)) return;
    // For example, a stated length of 20 moves pos 22 bytes ahead.
    pos += 2 + n;
  }
}

THttpHelloReply ReadHttpHelloReply(const THttpRecord& record) {
  TRawPkt pkt;
  PktLoad(pkt, record.Envelope, record.Length);
  pkt.Pos = 10;
  THttpHelloReply reply;
  for (int i = 0; i < 4; ++i) reply.SessionId += IntToHex(GetInt(pkt, 4), 8);
  reply.DataHost = GetWStr(pkt);
  reply.DataPort = static_cast<std::uint16_t>(GetLInt(pkt, 2));
  return reply;
}

}  // namespace icq
