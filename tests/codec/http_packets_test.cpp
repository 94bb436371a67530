/*
 * Checks the text of HTTP gateway request headers and the binary records sent through the gateway.
 * Headers are compared as whole strings, so line order matters: the optional content-length and
 * Proxy-Authorization lines sit between the user-agent and cache-control lines. Record builders
 * write into a TRawPkt a big-endian length of everything after the first two bytes, then a fixed
 * header whose type field depends on the record kind, then the payload.
 */
#include "icq/codec/http_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

using test::HexOf;
using test::Norm;

TEST(HttpHeader, PlainHeaderIsSevenLinesAndAnEmptyOne) {
  // Length 0 and the false flag leave out the content-length and Proxy-Authorization lines, even
  // though a user and password are given.
  EXPECT_EQ(CreateHTTP_Header("GET", "http://gw.example/hello", "gw.example", 0, false, "u", "p"),
            "GET http://gw.example/hello HTTP/1.0\r\n"
            "user-agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n"
            "cache-control: no-store, no-cache\r\n"
            "host: gw.example\r\n"
            "connection: close\r\n"
            "pragma: no-cache\r\n"
            "\r\n");
}

TEST(HttpHeader, ContentLengthAndProxyAuthorizationLines) {
  // The Basic value is the Base64 of user and password joined by a colon.
  EXPECT_EQ(CreateHTTP_Header("POST", "http://d.example/data?sid=ab&seq=1", "d.example", 20, true,
                              "user", "pass"),
            "POST http://d.example/data?sid=ab&seq=1 HTTP/1.0\r\n"
            "user-agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n"
            "content-length: 20\r\n"
            "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
            "cache-control: no-store, no-cache\r\n"
            "host: d.example\r\n"
            "connection: close\r\n"
            "pragma: no-cache\r\n"
            "\r\n");
}

TEST(HttpHeader, HelloAndMonitorRequests) {
  const std::string hello = CreateHTTP_INIT(false, "", "");
  EXPECT_EQ(hello.substr(0, hello.find("\r\n")),
            "GET http://" + std::string(kHttpGatewayHost) + "/hello HTTP/1.0");
  EXPECT_NE(hello.find("\r\nhost: " + std::string(kHttpGatewayHost) + "\r\n"), std::string::npos);

  // The fourth argument replaces kHttpGatewayHost in the URL, and the true flag adds a
  // Proxy-Authorization line for "a:b".
  const std::string local = CreateHTTP_INIT(true, "a", "b", "127.0.0.1:8080");
  EXPECT_EQ(local.substr(0, local.find("\r\n")), "GET http://127.0.0.1:8080/hello HTTP/1.0");
  EXPECT_NE(local.find("\r\nProxy-Authorization: Basic YTpi\r\n"), std::string::npos);

  const std::string monitor = CreateHTTP_RECV("d.example", "0123abcd", false, "", "");
  EXPECT_EQ(monitor.substr(0, monitor.find("\r\n")),
            "GET http://d.example/monitor?sid=0123abcd HTTP/1.0");
  EXPECT_NE(monitor.find("\r\nhost: d.example\r\n"), std::string::npos);
}

TEST(HttpHeader, LineBreaksFromTheNetworkCannotAddHeaderLines) {
  // A session id or data host taken from a gateway reply.
  const std::string h = CreateHTTP_RECV("evil\r\nX-Injected: 1", "id\r\n\r\nbody", false, "", "");
  // Line breaks inside the host or the session id must not survive into the header, or the
  // gateway's reply could add lines of its own.
  EXPECT_EQ(h.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(h.find("\r\n\r\n"), h.size() - 4);  // the only empty line ends the header
}

TEST(HttpRecords, GoldenBytes) {
  struct Case {
    const char* name;
    std::function<void(TRawPkt&)> build;
    const char* bytes;
  };
  // Traced: an empty record's length is 00 0C, the 12 bytes after the length field, and two
  // payload bytes make it 00 0E. The 20-byte login head announces 12 + 20 = 0x20 without writing
  // any payload, while 70000 saturates at FFFF. A login payload is the big-endian host length and
  // host, then the port: 5190 is 14 46 and 443 is 01 BB.
  const std::vector<Case> cases = {
      {"empty FLAP record", [](TRawPkt& p) { CreateHTTP_DATA(p, HTTP_FLAP, nullptr, 0); },
       "00 0C 04 43 00 05 00 00 00 00 00 00 00 01"},
      {"record with payload", [](TRawPkt& p) { CreateHTTP_DATA(p, HTTP_FLAP, "\x2a\x05", 2); },
       "00 0E 04 43 00 05 00 00 00 00 00 00 00 01 2A 05"},
      {"login head for 20 bytes", [](TRawPkt& p) { CreateHTTP_DATA_HDR(p, HTTP_LOGIN, 20); },
       "00 20 04 43 00 03 00 00 00 00 00 00 00 01"},
      {"head length capped", [](TRawPkt& p) { CreateHTTP_DATA_HDR(p, HTTP_FLAP, 70000); },
       "FF FF 04 43 00 05 00 00 00 00 00 00 00 01"},
      {"login payload, empty host", [](TRawPkt& p) { CreateHTTP_LOGIN(p, "", 5190); },
       "00 00 14 46"},
      {"login payload", [](TRawPkt& p) { CreateHTTP_LOGIN(p, "h.io", 443); },
       "00 04 68 2E 69 6F 01 BB"},
  };
  for (const auto& c : cases) {
    TRawPkt pkt;
    // A stale Pos of 99 shows that builders write from the start of the buffer.
    pkt.Pos = 99;  // builders start their own record
    c.build(pkt);
    EXPECT_EQ(HexOf(pkt), Norm(c.bytes)) << c.name;
  }
}

TEST(HttpRecords, OversizedPayloadIsCutAndTheLengthSaysSo) {
  const std::string payload(9000, 'x');
  TRawPkt pkt;
  CreateHTTP_DATA(pkt, HTTP_FLAP, payload.data(), payload.size());
  // The 9000-byte payload is cut to fill the buffer, and the length field, which excludes its own
  // two bytes, reads kRawPktSize − 2.
  EXPECT_EQ(pkt.Pos, kRawPktSize);
  EXPECT_EQ(pkt.Bytes[0] << 8 | pkt.Bytes[1], static_cast<int>(kRawPktSize - 2));
}

}  // namespace
}  // namespace icq
