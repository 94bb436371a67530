/*
 * Builds the text headers and binary records of the HTTP tunnel. Header functions return strings,
 * while record functions fill a TRawPkt and reset it first with PktInitRaw.
 */
#include "icq/codec/http_packets.h"

#include <algorithm>

#include "icq/codec/base64.h"

namespace icq {
namespace {

// Removes every CR and LF instead of rejecting the value, so "a\r\nb" becomes "ab".
std::string withoutLineBreaks(std::string_view text) {
  std::string out(text);
  std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
  return out;
}

}  // namespace

std::string CreateHTTP_Header(std::string_view method, std::string_view url, std::string_view host,
                              std::uint32_t contentLength, bool proxyAuth, std::string_view user,
                              std::string_view password) {
  std::string h;
  h += withoutLineBreaks(method) + " " + withoutLineBreaks(url) + " HTTP/1.0\r\n";
  h += "user-agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n";
  if (contentLength != 0) h += "content-length: " + std::to_string(contentLength) + "\r\n";
  // The credentials are not filtered for line breaks; they are joined as "user:password" and sent
  // base64-encoded, as the Basic scheme requires.
  if (proxyAuth) {
    h += "Proxy-Authorization: Basic " +
         EncodeBase64(std::string(user) + ":" + std::string(password)) + "\r\n";
  }
  h += "cache-control: no-store, no-cache\r\n";
  h += "host: " + withoutLineBreaks(host) + "\r\n";
  h += "connection: close\r\n";
  h += "pragma: no-cache\r\n";
  h += "\r\n";
  return h;
}

std::string CreateHTTP_INIT(bool proxyAuth, std::string_view user, std::string_view password,
                            std::string_view gatewayHost) {
  return CreateHTTP_Header("GET", "http://" + std::string(gatewayHost) + "/hello", gatewayHost, 0,
                           proxyAuth, user, password);
}

std::string CreateHTTP_RECV(std::string_view host, std::string_view sessionId, bool proxyAuth,
                            std::string_view user, std::string_view password) {
  return CreateHTTP_Header("GET",
                           "http://" + std::string(host) + "/monitor?sid=" + std::string(sessionId),
                           host, 0, proxyAuth, user, password);
}

void CreateHTTP_DATA_HDR(TRawPkt& pkt, std::uint16_t type, std::size_t payloadLength) {
  PktInitRaw(pkt);
  // The length counts the 12 bytes after it (version, type and the two 4-byte fields) plus the
  // payload. A 100-byte payload gives 112, and a 70000-byte payload is capped to 0xFFFF.
  PktInt(pkt, static_cast<std::uint32_t>(std::min(payloadLength, kHttpMaxPayload) + 12), 2);
  PktInt(pkt, kHttpVersion, 2);
  PktInt(pkt, type, 2);
  PktInt(pkt, 0, 4);
  PktInt(pkt, 1, 4);
}

void CreateHTTP_DATA(TRawPkt& pkt, std::uint16_t type, const void* payload,
                     std::size_t payloadLength) {
  // A null payload is written as an empty record. Otherwise the payload is cut so that the 14-byte
  // head and the payload together fit kRawPktSize, and the head is built from that cut size.
  const std::size_t fits =
      payload == nullptr ? 0 : std::min(payloadLength, kRawPktSize - kHttpRecordHeadSize);
  CreateHTTP_DATA_HDR(pkt, type, fits);
  PktAddArrBuf(pkt, payload, fits);
}

void CreateHTTP_LOGIN(TRawPkt& pkt, std::string_view host, std::uint16_t port) {
  PktInitRaw(pkt);
  // Four bytes stay free: two for the word length prefix and two for the port.
  PktWStr(pkt, host.substr(0, kRawPktSize - 4));  // the length must state what fits
  PktInt(pkt, port, 2);
}

}  // namespace icq
