#pragma once
// Request headers and binary records of the HTTP tunnel to the service's gateway.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "icq/codec/raw_packet.h"

namespace icq {

// The service's historical gateway; the client passes its configured host instead.
inline constexpr std::string_view kHttpGatewayHost = "http.proxy.icq.com";

inline constexpr std::uint16_t kHttpVersion = 0x0443;
inline constexpr std::size_t kHttpRecordHeadSize = 14;  // including its own length field

// Record types.
inline constexpr std::uint16_t HTTP_HELLO_REPLY = 2;
inline constexpr std::uint16_t HTTP_LOGIN = 3;
inline constexpr std::uint16_t HTTP_FLAP = 5;
inline constexpr std::uint16_t HTTP_CLOSE = 7;

// The largest payload whose length the 16-bit record length can state.
inline constexpr std::size_t kHttpMaxPayload = 0xFFFF - 12;

// Header lines ended by CR LF and an empty line. A content length of 0 writes no
// content-length line. CR and LF inside the method, URL and host are dropped so that
// a value from the network cannot add header lines of its own.
std::string CreateHTTP_Header(std::string_view method, std::string_view url, std::string_view host,
                              std::uint32_t contentLength, bool proxyAuth, std::string_view user,
                              std::string_view password);

// GET "http://<gateway>/hello".
std::string CreateHTTP_INIT(bool proxyAuth, std::string_view user, std::string_view password,
                            std::string_view gatewayHost = kHttpGatewayHost);

// GET "http://<host>/monitor?sid=<session id>".
std::string CreateHTTP_RECV(std::string_view host, std::string_view sessionId, bool proxyAuth,
                            std::string_view user, std::string_view password);

// The 14-byte record head for a payload the caller sends after it. Payloads above
// kHttpMaxPayload must be split by the caller; the length field is capped there.
void CreateHTTP_DATA_HDR(TRawPkt& pkt, std::uint16_t type, std::size_t payloadLength);

// A whole record. A payload that does not fit the packet record is cut, and the
// length field states what was really written.
void CreateHTTP_DATA(TRawPkt& pkt, std::uint16_t type, const void* payload,
                     std::size_t payloadLength);

// Login payload: host name as a word-length text, port (big-endian).
void CreateHTTP_LOGIN(TRawPkt& pkt, std::string_view host, std::uint16_t port);

}  // namespace icq
