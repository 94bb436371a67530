// The HTTP tunnel's response bodies: the record walk, the gateway's hello
// reply, and the FLAP stream that the data records carry, reassembled across
// records as the connection does. Input: one response body.
#include <cstdlib>

#include "icq/codec/http_packets.h"
#include "icq/net/flap_reassembler.h"
#include "icq/net/http_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  icq::TFlapReassembler flap;
  bool broken = false;
  icq::ForEachHttpRecord(data, size, [&](const icq::THttpRecord& record) {
    if (record.Length < 12 || record.Length > 8192 || record.Envelope < data ||
        record.Envelope + record.Length > data + size) {
      std::abort();
    }
    if (record.Type == icq::HTTP_HELLO_REPLY) {
      const icq::THttpHelloReply hello = icq::ReadHttpHelloReply(record);
      if (hello.SessionId.size() != 32) std::abort();
    } else if (record.Type == icq::HTTP_FLAP && !broken) {
      const std::uint8_t* payload = record.Envelope + 12;
      std::size_t left = record.Length - 12;
      while (left > 0) {
        std::size_t used = 0;
        const auto result = flap.Feed(payload, left, &used);
        payload += used;
        left -= used;
        if (result == icq::TFlapReassembler::Result::TooLong ||
            result == icq::TFlapReassembler::Result::BadMarker) {
          broken = true;
          break;
        }
      }
    }
    return true;
  });
  return 0;
}
