#pragma once
// Reading the HTTP tunnel's response bodies: a run of records, each a 2-byte
// big-endian length and then that many bytes, which begin with the version
// (2 bytes) and the record type (2 bytes); the payload starts 12 bytes in.
// Pure functions on bytes; nothing here fails or allocates beyond its results.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace icq {

struct THttpRecord {
  std::uint16_t Type = 0;
  const std::uint8_t* Envelope = nullptr;  // from the version field; valid during the call
  std::size_t Length = 0;                  // at least 12
};

// Calls `sink` for each whole record from the front of `data`. A stated length
// outside 12..8192, or a record cut short, ends the walk; so does `sink`
// returning false.
void ForEachHttpRecord(const std::uint8_t* data, std::size_t length,
                       const std::function<bool(const THttpRecord&)>& sink);

// The gateway's answer to the hello: the session id (four 32-bit words as 32
// hex digits), and the host and port that the data requests go to. Fields that
// the record lacks read as 0 or empty.
struct THttpHelloReply {
  std::string SessionId;
  std::string DataHost;
  std::uint16_t DataPort = 0;
};
THttpHelloReply ReadHttpHelloReply(const THttpRecord& record);

}  // namespace icq
