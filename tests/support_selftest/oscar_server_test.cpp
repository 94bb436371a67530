// The test OSCAR service driven by raw sockets and hand-written bytes, so that the client's
// tests can trust it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "support/oscar_bytes.h"
#include "support/oscar_md5.h"
#include "support/oscar_server.h"
#include "support/oscar_text.h"

namespace pelnor::testing {
namespace {

using namespace oscar;

// One FLAP as RawClient::Read returns it: the channel byte from the six-byte header, and the
// payload that follows it, without the header.
struct Frame {
  std::uint8_t channel = 0;
  std::string data;
};

// One client connection speaking raw FLAPs; every read gives up after ten seconds.
class RawClient {
 public:
  // Connects to the loopback address at once. A failed connect is only recorded in connected_, not
  // asserted, so a test can check that a port is closed, as the Stop test does after the server
  // goes down.
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Ten-second receive time-out: a server that stays silent makes Read, ReadSnac and ReadToClose
    // give up with nullopt instead of blocking the test.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // On failure the descriptor stays open and later sends or receives on it simply fail.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Closing is how LogIn and the scoped clients hang up on the server.
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  // Each FLAP takes the current sequence number, which then goes up by one, starting from 100.
  void Send(std::uint8_t channel, const std::string& data) { Write(Flap(channel, seq_++, data)); }
  // MSG_NOSIGNAL turns a send to a closed peer into an error result instead of a signal. Any short
  // or failed send records a fatal failure and leaves Write.
  void Write(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Always channel 2. The subtype is passed again as SnacHeader's third argument, which the SSI
  // test shows to be the request id that replies echo.
  void SendSnac(std::uint16_t family, std::uint16_t subtype, const std::string& body = "") {
    Send(2, SnacHeader(family, subtype, subtype) + body);
  }
  // The header is the 0x2A marker, the channel, a 16-bit sequence and a 16-bit length. Skip(2)
  // passes marker and channel, the first U16 passes the sequence, and the second gives the payload
  // length. A wrong marker, a close or a time-out gives nullopt.
  std::optional<Frame> Read() {
    const auto header = ReadExactly(6);
    if (!header || (*header)[0] != '\x2A') return std::nullopt;
    Reader r(*header);
    r.Skip(2);
    Frame frame{static_cast<std::uint8_t>((*header)[1]), ""};
    r.U16();
    const auto data = ReadExactly(r.U16());
    if (!data) return std::nullopt;
    frame.data = *data;
    return frame;
  }
  // Skips other frames until that SNAC; its body, or nullopt.
  std::optional<std::string> ReadSnac(std::uint16_t family, std::uint16_t subtype) {
    // Frames on other channels and other SNACs are read and dropped. Because && stops early, the
    // subtype is read only when the family matched. A close or time-out before the SNAC gives
    // nullopt.
    while (const auto frame = Read()) {
      Reader r(frame->data);
      if (frame->channel == 2 && r.U16() == family && r.U16() == subtype) {
        // The SNAC header is ten bytes: family, subtype, flags and a 32-bit request id. Only the
        // body after it is returned.
        return frame->data.substr(10);
      }
    }
    return std::nullopt;
  }
  // The bytes that arrive until the server closes.
  std::optional<std::string> ReadToClose() {
    // Returns everything up to an orderly close, where recv gives 0. A time-out or error gives
    // nullopt, so EXPECT_TRUE on the result means the server closed within ten seconds.
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return out;
      if (n < 0) return std::nullopt;  // time-out
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  // recv may return fewer bytes than asked. Each call is capped at what is still missing, so no
  // byte of the next frame is taken. A close or time-out part-way gives nullopt.
  std::optional<std::string> ReadExactly(std::size_t count) {
    std::string out;
    while (out.size() < count) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) return std::nullopt;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  int fd_;
  bool connected_ = false;
  // Starting number of the outgoing FLAP sequence; only Send advances it.
  std::uint16_t seq_ = 100;
};

// XORs byte i of the password with table[i % 16], so passwords longer than 16 bytes reuse the
// table from its start. The length is kept, and applying Roast twice gives the input back.
std::string Roast(const std::string& password) {
  static const unsigned char table[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                          0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
  std::string out = password;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ table[i % 16]);
  }
  return out;
}

// Parses the digits after the first ':', as in "host:1234" giving 1234. With no colon, find gives
// npos, npos + 1 wraps to 0, and the whole string is parsed.
std::uint16_t PortOf(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
}

// The plain login reply's TLVs (channel 4), after sending the identification.
std::optional<TlvList> PlainLoginReply(RawClient& login, std::uint32_t uin,
                                       const std::string& password) {
  const auto hello = login.Read();
  // The server's hello must be exactly the four bytes 00 00 00 01 on channel 1, or the login is
  // treated as failed.
  if (!hello || hello->channel != 1 || hello->data != std::string("\0\0\0\x01", 4)) {
    return std::nullopt;
  }
  // Identification: the 32-bit version 1, then TLV 1 with the uin in decimal, TLV 2 with the
  // roasted password, and TLV 3 with a client name.
  login.Send(1,
             U32(1) + Tlv(1, std::to_string(uin)) + Tlv(2, Roast(password)) + Tlv(3, "ICQ Client"));
  const auto reply = login.Read();
  // Both the cookie reply and a refusal arrive as channel 4. ParseTlvs may itself give nullopt on
  // bytes it cannot split.
  if (!reply || reply->channel != 4) return std::nullopt;
  return ParseTlvs(reply->data);
}

// The messaging stage up to online, on a connection that has got the hello.
void SetUpSession(RawClient& bos, const std::string& cookie, const OscarServerOptions& options) {
  // Each step waits for the server's answer before the next one, in this order: cookie, then
  // (01,03); versions, then (01,18); the optional (01,13); rates (01,06), then (01,07). A failed
  // ASSERT leaves this function only, and LogIn's WaitOnline then decides.
  const auto hello = bos.Read();
  ASSERT_TRUE(hello && hello->channel == 1);
  bos.Send(1, U32(1) + Tlv(6, cookie));
  ASSERT_TRUE(bos.ReadSnac(1, 3));
  // Pairs of family and version, family 1 at 4 and family 4 at 1; the server answers with (01,18).
  bos.SendSnac(1, 0x17, U16(1) + U16(4) + U16(4) + U16(1));
  ASSERT_TRUE(bos.ReadSnac(1, 0x18));
  // The caller's options must match the server's. Otherwise this waits for a (01,13) that never
  // comes, or leaves one unread.
  if (options.sendMotd) {
    ASSERT_TRUE(bos.ReadSnac(1, 0x13));
  }
  bos.SendSnac(1, 6);
  ASSERT_TRUE(bos.ReadSnac(1, 7));
  // These seven requests are sent without waiting. Only (09,03), the answer to the last one, is
  // awaited, and ReadSnac drops the other replies on the way.
  for (const auto& [family, subtype] :
       {std::pair{1, 8}, {1, 0x0E}, {0x13, 2}, {2, 2}, {3, 2}, {4, 4}, {9, 2}}) {
    bos.SendSnac(static_cast<std::uint16_t>(family), static_cast<std::uint16_t>(subtype));
  }
  ASSERT_TRUE(bos.ReadSnac(9, 3));
  // (01,02) is sent last. It is the frame the first relay test finds at the end of the account's
  // recorded FLAPs.
  bos.SendSnac(1, 2);
}

// Any failed step gives nullptr. A test that builds the server with non-default options must pass
// the same options here, for SetUpSession.
std::unique_ptr<RawClient> LogIn(OscarServer& server, std::uint32_t uin,
                                 const std::string& password,
                                 const OscarServerOptions& options = {}) {
  auto login = std::make_unique<RawClient>(server.LoginPort());
  const auto tlvs = PlainLoginReply(*login, uin, password);
  if (!tlvs) return nullptr;
  // TLV 5 is the messaging address as "host:port" and TLV 6 the cookie. A reply with an error TLV
  // instead makes LogIn give nullptr.
  const auto address = FindTlv(*tlvs, 5);
  const auto cookie = FindTlv(*tlvs, 6);
  if (!address || !cookie) return nullptr;
  // Goodbye and hang up before going on, as a client does.
  login->Send(4, "");
  // The login socket is closed before the second connection is opened.
  login.reset();
  auto bos = std::make_unique<RawClient>(PortOf(*address));
  SetUpSession(*bos, *cookie, options);
  // Waits for the server's own view, so the returned client is online when the test goes on.
  if (!server.WaitOnline(uin)) return nullptr;
  return bos;
}

// Channel-1 message data: capabilities fragment, then one text fragment.
std::string TextTlv(const std::string& text, std::uint16_t charset) {
  // TLV 2: fragment 5, version 1, with a one-byte capability list holding 1; then fragment 1,
  // version 1, whose length-prefixed data is the charset, a zero 16-bit field and the text.
  return Tlv(2, U8(5) + U8(1) + Wstr(U8(1)) + U8(1) + U8(1) + Wstr(U16(charset) + U16(0) + text));
}

std::string SendMsg(std::uint32_t to, const std::string& text, std::uint16_t charset = 0) {
  // Fixed cookie 00000000 12345678 and channel 1. The empty TLV 3 and TLV 6 are what the server
  // records as ackRequested and storeOffline; the relay test checks both flags.
  return std::string("\x00\x00\x00\x00\x12\x34\x56\x78", 8) + U16(1) + Bstr(std::to_string(to)) +
         TextTlv(text, charset) + Tlv(3, "") + Tlv(6, "");
}

// The text fragment of a received channel-1 (04,07): charset and text.
std::pair<std::uint16_t, std::string> ChannelOneText(const std::string& body) {
  // Skips the cookie and channel (8 + 2 bytes) and the sender, then an ignored 16-bit field. Then
  // it skips as many type-plus-length-prefixed TLVs as the next 16-bit count says.
  Reader r(body);
  r.Skip(10);
  r.Bstr();
  r.U16();
  for (int n = r.U16(); n > 0; --n) {
    r.U16();
    r.Wstr();
  }
  const auto tlvs = ParseTlvs(r.Rest());
  // A body with no TLV list or no TLV 2 leaves an empty reader here.
  Reader f(tlvs ? FindTlv(*tlvs, 2).value_or("") : "");
  // The inner Skip(2) passes the capability fragment's id and version; its 16-bit length then says
  // how many capability bytes the outer Skip passes. If the first skip fails, 0 bytes are skipped.
  f.Skip(f.Skip(2) ? f.U16() : 0);
  // Passes the text fragment's id and version; its length-prefixed data holds the charset, a
  // 16-bit field that is ignored, and the text.
  f.Skip(2);
  Reader t(f.Wstr());
  const std::uint16_t charset = t.U16();
  t.U16();
  return {charset, t.Rest()};
}

const std::string kHello8bit = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
// The same word in UTF-8: twelve bytes, two per letter.
const std::string kHelloUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Hex separates bytes with spaces, which are removed before comparing with the known digests,
// empty input included.
TEST(OscarFixtureMd5, MatchesTheRfcSuite) {
  std::string eightTimes;
  for (int i = 0; i < 8; ++i) eightTimes += "1234567890";
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {eightTimes, "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) {
    std::string hex = Hex(Md5(input));
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    EXPECT_EQ(hex, digest) << input;
  }
}

TEST(OscarFixtureText, ConvertsAndSpoilsLikeAReencodingServer) {
  EXPECT_EQ(Cp1251ToUtf8(kHello8bit), kHelloUtf8);
  EXPECT_EQ(Utf8ToCp1251(kHelloUtf8), kHello8bit);
  EXPECT_EQ(Ucs2BeToCp1251(Cp1251ToUcs2Be(kHello8bit)), kHello8bit);
  // Each byte that is not part of a valid UTF-8 sequence becomes one '?': six 8-bit bytes give six
  // marks.
  EXPECT_EQ(CleanUtf8(kHello8bit), "??????");
  // The two bytes of the cut three-byte sequence become two marks, while the complete two-byte
  // letter before them stays.
  EXPECT_EQ(CleanUtf8("a\xD0\x9F\xE2\x82"), "a\xD0\x9F??");  // a sequence cut short
  EXPECT_EQ(Utf8ToCp1251("x\xF0\x9F\x98\x80y"), "x?y");      // one mark per character
  EXPECT_TRUE(LooksUtf8(kHelloUtf8));
  EXPECT_FALSE(LooksUtf8(kHello8bit));
  // Plain ASCII does not count as UTF-8 here.
  EXPECT_FALSE(LooksUtf8("plain"));
}

TEST(OscarFixture, PlainLoginAndARelayedMessageWithItsAck) {
  OscarServer server;
  server.AddAccount(111, "secret");
  server.AddAccount(222, "other");
  auto a = LogIn(server, 111, "secret");
  auto b = LogIn(server, 222, "other");
  ASSERT_TRUE(a && b) << server.Log();
  EXPECT_EQ(server.Logins(111), 1);

  // The login connection's identification and goodbye are recorded with the account.
  const auto flaps = server.Received(111);
  // Flaps come from both connections. The login connection's identification and channel-4 goodbye
  // come first, marked as not BOS, and the session's (01,02) comes last.
  ASSERT_GE(flaps.size(), 2u);
  EXPECT_EQ(flaps[0].channel, 1);
  EXPECT_FALSE(flaps[0].bos);
  EXPECT_EQ(flaps[1].channel, 4);
  EXPECT_TRUE(flaps.back().IsSnac(1, 2));

  // Charset 3 with 8-bit bytes, passed to 222 unchanged by the default server.
  a->SendSnac(4, 6, SendMsg(222, kHello8bit, 3));
  const auto relayed = b->ReadSnac(4, 7);
  ASSERT_TRUE(relayed);
  Reader r(*relayed);
  // The relayed body keeps the sender's cookie and channel and names the sender in place of the
  // recipient.
  EXPECT_EQ(r.Bytes(8), std::string("\x00\x00\x00\x00\x12\x34\x56\x78", 8));
  EXPECT_EQ(r.U16(), 1);
  EXPECT_EQ(r.Bstr(), "111");
  EXPECT_EQ(ChannelOneText(*relayed), std::make_pair(std::uint16_t{3}, kHello8bit));

  const auto ack = a->ReadSnac(4, 0x0C);
  ASSERT_TRUE(ack);
  // The acknowledgement is the cookie, channel 1 and the recipient as a byte-prefixed string: 8 +
  // 2 + 1 + 3 = 14 bytes.
  EXPECT_EQ(Hex(*ack), Hex(std::string("\x00\x00\x00\x00\x12\x34\x56\x78\x00\x01\x03"
                                       "222",
                                       14)));

  SentMessage sent;
  // The server's record of the message, found by recipient.
  ASSERT_TRUE(server.WaitForMessage([](const SentMessage& m) { return m.to == 222; }, &sent));
  EXPECT_EQ(sent.from, 111u);
  EXPECT_EQ(sent.charset, 3);
  EXPECT_EQ(sent.text8bit, kHello8bit);
  EXPECT_TRUE(sent.delivered && sent.ackRequested && sent.storeOffline);

  // A channel-2 acknowledgement goes back to the one it names, with the acker in its place.
  b->SendSnac(4, 0x0B, std::string(8, '\x07') + U16(2) + Bstr("111") + U16(3) + "tail");
  const auto back = a->ReadSnac(4, 0x0B);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::string(8, '\x07') + U16(2) + Bstr("222") + U16(3) + "tail");

  // A channel-4 goodbye ends only 111's session; 222 stays online.
  a->Send(4, "");
  EXPECT_TRUE(server.WaitGoodbye(111));
  EXPECT_TRUE(server.WaitOffline(111));
  EXPECT_TRUE(server.IsOnline(222));
}

// Channels 2 and 4 travel in TLV 5 as the sender built them; the server decodes the text.
TEST(OscarFixture, RelaysAndDecodesChannelsTwoAndFour) {
  OscarServer server;
  server.AddAccount(111, "a");
  server.AddAccount(222, "b");
  auto a = LogIn(server, 111, "a");
  auto b = LogIn(server, 222, "b");
  ASSERT_TRUE(a && b) << server.Log();
  // The same cookie is used for every message below; the server passes it through unchanged.
  const std::string cookie("\x00\x00\x00\x2A\x00\x07\x00\x00", 8);
  // The type-2 body in little-endian fields, carrying the UTF-8 text. The server's record holds
  // its Windows-1251 form with the type read out of these bytes.
  const std::string inner = U16Le(27) + U16Le(11) + std::string(16, '\0') + U16(0) + U32Le(3) +
                            U8(0) + U16(0xFFFF) + U16Le(14) + U16(0xFFFF) + std::string(12, '\0') +
                            U8(1) + U8(0) + U16Le(0) + U16Le(0) + Lnts(kHelloUtf8) + U32(0) +
                            U32(0xFFFFFF00);
  const std::string rendezvous = U16(0) + cookie + std::string(16, '\x09') + Tlv(0x0A, U16(1)) +
                                 Tlv(0x0F, "") + Tlv(0x2711, inner);
  // A channel-4 body: the sender's uin in little-endian, type 4, flags 0, and a text whose parts
  // are split by 0xFE.
  const std::string old = U32Le(111) + U8(4) + U8(0) + Lnts("site\xFEhttp://x");
  struct Case {
    int channel;
    std::string tlv5;
    std::uint8_t type;
    std::string text8bit;
  } cases[] = {{2, rendezvous, 1, kHello8bit}, {4, old, 4, "site\xFEhttp://x"}};
  for (const auto& c : cases) {
    a->SendSnac(4, 6,
                cookie + U16(static_cast<std::uint16_t>(c.channel)) + Bstr("222") + Tlv(5, c.tlv5) +
                    Tlv(3, ""));
    const auto relayed = b->ReadSnac(4, 7);
    ASSERT_TRUE(relayed);
    // TLV 5 reaches the recipient byte for byte, with its length as sent.
    EXPECT_NE(relayed->find(Tlv(5, c.tlv5)), std::string::npos) << c.channel;
    ASSERT_TRUE(a->ReadSnac(4, 0x0C));
    SentMessage sent;
    // Records are matched by channel, so each case finds its own message.
    ASSERT_TRUE(
        server.WaitForMessage([&](const SentMessage& m) { return m.channel == c.channel; }, &sent));
    EXPECT_EQ(sent.messageType, c.type);
    EXPECT_EQ(sent.text8bit, c.text8bit);
    EXPECT_TRUE(sent.delivered);
  }
  // Without TLV 6 a message to an account that is not online is refused with code 4.
  a->SendSnac(4, 6, cookie + U16(2) + Bstr("333") + Tlv(5, rendezvous));
  EXPECT_EQ(a->ReadSnac(4, 1), U16(4));
}

TEST(OscarFixture, LoginRefusals) {
  OscarServer server;
  server.AddAccount(111, "secret");
  struct Case {
    std::uint32_t uin;
    const char* password;
    std::optional<std::uint16_t> forced;
    std::uint16_t code;
  } cases[] = {{111, "wrong", {}, 5}, {999, "secret", {}, 1}, {111, "secret", 24, 24}};
  for (const auto& c : cases) {
    server.SetLoginError(c.forced);
    RawClient login(server.LoginPort());
    const auto tlvs = PlainLoginReply(login, c.uin, c.password);
    ASSERT_TRUE(tlvs);
    EXPECT_EQ(FindTlv(*tlvs, 8), U16(c.code)) << c.uin << " " << c.password;
    // No refusal carries a cookie.
    EXPECT_FALSE(FindTlv(*tlvs, 6));
  }
}

TEST(OscarFixture, Md5LoginChecksTheDigest) {
  OscarServer server;
  // The password ends in a non-ASCII byte, so the digest is checked over raw bytes.
  server.AddAccount(333, "pass\xE9");
  for (const std::string password : {"pass\xE9", "pass"}) {
    RawClient login(server.LoginPort());
    ASSERT_TRUE(login.Read());
    // Channel 1 carries only the version here; identification moves to family 0x17 SNACs.
    login.Send(1, U32(1));
    login.SendSnac(0x17, 6, Tlv(1, "333") + Tlv(0x4B, ""));
    const auto keyBody = login.ReadSnac(0x17, 7);
    ASSERT_TRUE(keyBody);
    Reader k(*keyBody);
    // The key is length-prefixed. An empty or unreadable key would make any digest meaningless, so
    // the test stops there.
    const std::string key = k.Wstr();
    ASSERT_TRUE(k.Ok() && !key.empty());
    // The digest is MD5 over the key, the MD5 of the password, and a fixed trailing string, in
    // that order.
    const std::string digest = Md5(key + Md5(password) + "AOL Instant Messenger (SM)");
    login.SendSnac(0x17, 2, Tlv(1, "333") + Tlv(0x25, digest) + Tlv(0x4C, ""));
    const auto reply = login.ReadSnac(0x17, 3);
    ASSERT_TRUE(reply);
    const auto tlvs = ParseTlvs(*reply);
    ASSERT_TRUE(tlvs);
    // Only the wrong password gets code 5. The right one gets the messaging address and a cookie,
    // as in the plain login.
    if (password == "pass") {
      EXPECT_EQ(FindTlv(*tlvs, 8), U16(5));
    } else {
      EXPECT_EQ(FindTlv(*tlvs, 5), server.BosAddress());
      EXPECT_TRUE(FindTlv(*tlvs, 6));
    }
  }
}

TEST(OscarFixture, QuirkySwitchesStillLeadOnline) {
  OscarServerOptions options;
  options.sendMotd = false;
  options.extraLoginTlvs = true;
  options.strangeSnacs = true;
  options.longCookie = true;
  options.closeAfterLoginReply = true;
  OscarServer server(options);
  server.AddAccount(111, "secret");

  RawClient login(server.LoginPort());
  const auto tlvs = PlainLoginReply(login, 111, "secret");
  ASSERT_TRUE(tlvs);
  // With extra login TLVs the reply is shuffled, so TLV 1 is not first. FindTlv does not depend on
  // order.
  EXPECT_NE((*tlvs)[0].first, 1);  // shuffled
  const auto cookie = FindTlv(*tlvs, 6);
  ASSERT_TRUE(cookie);
  // The long cookie is 256 bytes and begins with a zero byte.
  EXPECT_EQ(cookie->size(), 256u);
  EXPECT_EQ((*cookie)[0], '\0');
  // The server closes the login connection itself after its reply, before any goodbye from the
  // client.
  EXPECT_TRUE(login.ReadToClose());  // hung up before any goodbye

  // A cookie cut at its first zero byte is refused.
  RawClient cut(server.BosPort());
  ASSERT_TRUE(cut.Read());
  // An empty TLV 6 is what a cookie cut at its leading zero byte leaves; the server closes that
  // connection.
  cut.Send(1, U32(1) + Tlv(6, ""));
  EXPECT_TRUE(cut.ReadToClose());

  RawClient bos(server.BosPort());
  // The same options are passed, so SetUpSession does not wait for the withheld (01,13).
  SetUpSession(bos, *cookie, options);
  ASSERT_TRUE(server.WaitOnline(111)) << server.Log();
}

TEST(OscarFixture, ReencodingServerSpoilsCharsetZeroCyrillic) {
  OscarServerOptions options;
  options.reencodeTexts = true;
  OscarServer server(options);
  server.AddAccount(111, "a");
  server.AddAccount(222, "b");
  auto a = LogIn(server, 111, "a");
  auto b = LogIn(server, 222, "b");
  ASSERT_TRUE(a && b) << server.Log();

  // Charset 0 means the server reads the text as UTF-8. The six 8-bit bytes are not valid UTF-8
  // and arrive as six marks.
  a->SendSnac(4, 6, SendMsg(222, kHello8bit, 0));
  auto relayed = b->ReadSnac(4, 7);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(ChannelOneText(*relayed), std::make_pair(std::uint16_t{0}, std::string("??????")));

  a->SendSnac(4, 6, SendMsg(222, kHello8bit, 3));
  relayed = b->ReadSnac(4, 7);
  ASSERT_TRUE(relayed);
  // Charset 3 text is converted to UTF-8 and arrives marked charset 0.
  EXPECT_EQ(ChannelOneText(*relayed), std::make_pair(std::uint16_t{0}, kHelloUtf8));

  // A message the server injects itself goes through the same conversion.
  ASSERT_TRUE(server.DeliverMessage(999, 222, kHello8bit, 1, 3));
  relayed = b->ReadSnac(4, 7);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(ChannelOneText(*relayed), std::make_pair(std::uint16_t{0}, kHelloUtf8));
}

TEST(OscarFixture, KickSendsTlvNineOrATruncatedFrame) {
  for (const bool truncated : {false, true}) {
    OscarServerOptions options;
    options.truncatedEnd = truncated;
    OscarServer server(options);
    server.AddAccount(111, "a");
    auto a = LogIn(server, 111, "a");
    ASSERT_TRUE(a) << server.Log();
    ASSERT_TRUE(server.Kick(111));
    EXPECT_TRUE(server.WaitOffline(111));
    const auto rest = a->ReadToClose();
    ASSERT_TRUE(rest);
    Reader r(*rest);
    // Marker, channel, sequence and length are read in header order.
    EXPECT_EQ(r.U8(), 0x2A);
    if (truncated) {
      EXPECT_EQ(r.U8(), 2);
      r.U16();
      // The final frame's length field claims more bytes than arrive before the close.
      EXPECT_GT(r.U16(), r.Left());
    } else {
      EXPECT_EQ(r.U8(), 4);
      r.Skip(4);
      // After the channel-4 header's sequence and length comes TLV 9 holding 1.
      EXPECT_EQ(r.Bytes(6), Tlv(9, U16(1)));
    }
  }
}

TEST(OscarFixture, StopsWithClientsConnectedAndRestartsOnTheSamePorts) {
  OscarServer server;
  server.AddAccount(111, "a");
  auto a = LogIn(server, 111, "a");
  ASSERT_TRUE(a) << server.Log();
  // Connected to the login port and greeted, but silent, so Stop must also close a session that
  // never identified.
  RawClient idle(server.LoginPort());  // connected, never says anything
  ASSERT_TRUE(idle.Read());
  const std::uint16_t loginPort = server.LoginPort();

  server.Stop();
  EXPECT_FALSE(server.IsOnline(111));
  EXPECT_TRUE(a->ReadToClose());
  // After Stop a new connection to the login port is refused.
  EXPECT_FALSE(RawClient(loginPort).Connected());
  // Nobody else can take the ports while the server is down.
  for (const std::uint16_t port : {loginPort, server.BosPort()}) {
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool bound = ::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const bool listening = bound && ::listen(other, 1) == 0;
    ::close(other);
    EXPECT_FALSE(listening) << port;
  }

  // Restart opens the same ports again; the login count carries over, so the second session counts
  // 2.
  server.Restart();
  EXPECT_EQ(server.LoginPort(), loginPort);
  auto again = LogIn(server, 111, "a");
  ASSERT_TRUE(again) << server.Log();
  EXPECT_EQ(server.Logins(111), 2);
}

TEST(OscarFixture, HangsUpAtTheChosenStep) {
  OscarServer server;
  server.AddAccount(111, "a");
  // The server closes the messaging connection once it has answered the rates request.
  server.CloseAt(LoginStep::kBosRates);
  std::optional<TlvList> tlvs;
  {
    RawClient login(server.LoginPort());
    tlvs = PlainLoginReply(login, 111, "a");
  }
  ASSERT_TRUE(tlvs);
  RawClient bos(server.BosPort());
  ASSERT_TRUE(bos.Read());
  bos.Send(1, U32(1) + Tlv(6, FindTlv(*tlvs, 6).value_or("")));
  // Setup goes as in SetUpSession up to the rates answer; after it only the close arrives.
  ASSERT_TRUE(bos.ReadSnac(1, 3));
  bos.SendSnac(1, 6);
  ASSERT_TRUE(bos.ReadSnac(1, 7));
  EXPECT_TRUE(bos.ReadToClose());
  // A session closed at this step is not counted as a login.
  EXPECT_EQ(server.Logins(111), 0);
}

}  // namespace
}  // namespace pelnor::testing

namespace pelnor::testing {
namespace {

// The meta request (15,02) for stored messages (0x3C) or their deletion (0x3E).
std::string MetaRequest(std::uint32_t uin, std::uint16_t command, std::uint16_t sequence) {
  // Chunk length 8 counts the little-endian uin, command and sequence after it: 4 + 2 + 2 bytes.
  return Tlv(1, U16Le(8) + U32Le(uin) + U16Le(command) + U16Le(sequence));
}

struct MetaReplyRead {
  std::uint16_t type = 0;
  std::uint16_t sequence = 0;
  std::uint32_t from = 0;
  std::uint8_t messageType = 0;
  std::string text;
};

// A (15,03) body read by hand; a stored message (0x41) with its fields.
std::optional<MetaReplyRead> ReadMetaReply(std::uint32_t uin, const std::string& body) {
  const auto tlvs = ParseTlvs(body);
  if (!tlvs || tlvs->size() != 1) return std::nullopt;
  Reader r(FindTlv(*tlvs, 1).value_or(""));
  MetaReplyRead out;
  const std::size_t chunk = r.U16Le();
  if (chunk != r.Left() || r.U32Le() != uin) return std::nullopt;
  out.type = r.U16Le();
  out.sequence = r.U16Le();
  if (out.type == 0x41) {
    out.from = r.U32Le();
    r.Skip(6);  // date and time
    out.messageType = r.U8();
    r.U8();
    out.text = r.Lnts();
  } else {
    r.U8();
  }
  if (!r.Ok() || !r.AtEnd()) return std::nullopt;
  return out;
}

// The first SNAC frame that arrives, as "family/subtype".
std::string NextSnacName(RawClient& client) {
  // Frames on other channels are skipped. Family and subtype are printed in decimal, so (01,0F)
  // gives "1/15". A close or time-out gives "nothing".
  while (const auto frame = client.Read()) {
    if (frame->channel != 2) continue;
    Reader r(frame->data);
    const std::uint16_t family = r.U16();
    return std::to_string(family) + "/" + std::to_string(r.U16());
  }
  return "nothing";
}

TEST(OscarFixtureMeta, StoresForAnOfflineAccountDeliversOnRequestAndDeletesOnTheAck) {
  for (const bool reencode : {false, true}) {
    SCOPED_TRACE(reencode ? "re-encoding server" : "plain server");
    OscarServerOptions options;
    options.reencodeTexts = reencode;
    OscarServer server(options);
    server.AddAccount(111, "a");
    server.AddAccount(222, "b");
    // Options are passed through so SetUpSession matches the server being tested.
    auto b = LogIn(server, 222, "b", options);
    ASSERT_TRUE(b) << server.Log();
    b->SendSnac(4, 6, SendMsg(111, "hi"));
    b->SendSnac(4, 6, SendMsg(111, kHello8bit, 3));
    // Messages to an offline account with TLV 6 are still acknowledged, then kept by the server.
    ASSERT_TRUE(b->ReadSnac(4, 0x0C));  // taken for later
    ASSERT_TRUE(b->ReadSnac(4, 0x0C));
    ASSERT_EQ(server.StoredFor(111).size(), 2u);

    auto a = LogIn(server, 111, "a", options);
    ASSERT_TRUE(a) << server.Log();
    a->SendSnac(0x15, 2, MetaRequest(111, 0x3C, 2));
    std::vector<MetaReplyRead> replies;
    // Two stored messages and then the end reply, type 0x42, which repeats the request's sequence
    // 2.
    for (int i = 0; i < 3; ++i) {
      const auto body = a->ReadSnac(0x15, 3);
      ASSERT_TRUE(body);
      const auto reply = ReadMetaReply(111, *body);
      ASSERT_TRUE(reply) << Hex(*body);
      replies.push_back(*reply);
    }
    EXPECT_EQ(replies[0].type, 0x41);
    EXPECT_EQ(replies[0].from, 222u);
    EXPECT_EQ(replies[0].messageType, 1);
    EXPECT_EQ(replies[0].text, "hi");
    // The re-encoding server sends the charset-3 text as UTF-8.
    EXPECT_EQ(replies[1].text, reencode ? kHelloUtf8 : kHello8bit);
    EXPECT_EQ(replies[2].type, 0x42);
    EXPECT_EQ(replies[2].sequence, 2);
    EXPECT_EQ(server.OfflineRequests(111), 1);

    // Deleted on the acknowledgement: the next request gets the end alone.
    a->SendSnac(0x15, 2, MetaRequest(111, 0x3E, 2));
    a->SendSnac(0x15, 2, MetaRequest(111, 0x3C, 3));
    const auto end = a->ReadSnac(0x15, 3);
    ASSERT_TRUE(end);
    EXPECT_EQ(ReadMetaReply(111, *end).value_or(MetaReplyRead{}).type, 0x42);
    EXPECT_TRUE(server.StoredFor(111).empty());
    EXPECT_EQ(server.OfflineDeletions(111), 1);
  }
}

TEST(OscarFixtureMeta, ASilentServerDoesNotAnswerWhenNothingIsStored) {
  OscarServerOptions options;
  options.answerEmptyOfflineRequest = false;
  OscarServer server(options);
  server.AddAccount(111, "a");
  auto a = LogIn(server, 111, "a", options);
  ASSERT_TRUE(a) << server.Log();
  a->SendSnac(0x15, 2, MetaRequest(111, 0x3C, 2));
  // With nothing stored and no answer configured, the reply to this (01,0E), an (01,0F), must be
  // the first SNAC that comes.
  a->SendSnac(1, 0x0E);  // answered with (01,0F): whatever comes first tells
  EXPECT_EQ(NextSnacName(*a), "1/15");

  StoredMessage url;
  url.from = 333;
  url.type = 4;
  url.text = "site\xFEhttp://x";
  // A message stored directly on the server is delivered with its type and text even though nobody
  // sent it.
  server.StoreMessage(111, url);
  a->SendSnac(0x15, 2, MetaRequest(111, 0x3C, 3));
  const auto body = a->ReadSnac(0x15, 3);
  ASSERT_TRUE(body);
  const auto reply = ReadMetaReply(111, *body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->messageType, 4);
  EXPECT_EQ(reply->text, url.text);
}

TEST(OscarFixtureSsi, ServesTheListAndAppliesChangesWithTheirResults) {
  OscarServerOptions options;
  options.versionBlocks = true;
  OscarServer server(options);
  server.AddAccount(111, "a");
  // SsiItem fields follow the wire order: name, group id, item id, type, data. The group has ids 1
  // and 0 with type 1; the contact has 1 and 7 with type 0.
  const SsiItem group{"Friends", 1, 0, 1, Tlv(0xC8, U16(7))};
  const SsiItem contact{"222", 1, 7, 0, Tlv(0x131, "Bee")};
  server.SetServerList(111, {group, contact});
  auto a = LogIn(server, 111, "a", options);
  ASSERT_TRUE(a) << server.Log();

  a->SendSnac(0x13, 4);
  auto frame = a->Read();
  while (frame && !frame->data.starts_with(U16(0x13) + U16(6))) frame = a->Read();
  ASSERT_TRUE(frame);
  Reader header(frame->data);
  header.Skip(4);
  // With version blocks the reply's SNAC flags are 0x8000. Its body starts with a block whose
  // length 6 covers a TLV 1 holding 2.
  EXPECT_EQ(header.U16(), 0x8000);
  // After the block comes a version byte 0, the item count 2, each item in wire order, and a
  // closing 32-bit value.
  EXPECT_EQ(Hex(frame->data.substr(10)),
            Hex(U16(6) + Tlv(1, U16(2)) + U8(0) + U16(2) + Wstr("Friends") + U16(1) + U16(0) +
                U16(1) + Wstr(group.data) + Wstr("222") + U16(1) + U16(7) + U16(0) +
                Wstr(contact.data) + U32(0x4C2F0000)));

  // Sends with request id 0x4242, skips to the (13,0E) result, and checks the id at offset 6. It
  // returns the results after 18 bytes: the 10-byte header plus a 2-byte length and the 6-byte
  // block.
  const auto change = [&](std::uint16_t subtype, const std::string& items) {
    a->Send(2, SnacHeader(0x13, subtype, 0x4242) + items);
    auto reply = a->Read();
    while (reply && !reply->data.starts_with(U16(0x13) + U16(0x0E))) reply = a->Read();
    if (!reply) return std::string("no reply");
    Reader r(reply->data);
    r.Skip(6);
    EXPECT_EQ(r.U32(), 0x4242u);
    return Hex(reply->data.substr(18));  // after the version block
  };
  const std::string added = Wstr("333") + U16(1) + U16(8) + U16(0) + Wstr("");
  // Adding an item gives 0. Adding the same item again gives 3.
  EXPECT_EQ(change(0x08, added), Hex(U16(0)));
  EXPECT_EQ(change(0x08, added), Hex(U16(3)));
  // Modifying the item replaces its data; the final list holds the new TLV.
  EXPECT_EQ(change(0x09, Wstr("333") + U16(1) + U16(8) + U16(0) + Wstr(Tlv(0x131, "C"))),
            Hex(U16(0)));
  // Deleting an item that does not exist gives 2, even though this deletion has no data field.
  EXPECT_EQ(change(0x0A, Wstr("444") + U16(1) + U16(9) + U16(0)), Hex(U16(2)));
  // Two items in one: a result for each; a deletion may end after its type.
  EXPECT_EQ(change(0x0A, Wstr("222") + U16(1) + U16(7) + U16(0) + Wstr("") + Wstr("x") + U16(5) +
                             U16(5) + U16(0)),
            Hex(U16(0) + U16(2)));
  const std::vector<SsiItem> expected = {group, {"333", 1, 8, 0, Tlv(0x131, "C")}};
  EXPECT_EQ(server.ServerList(111), expected);
}

TEST(OscarFixtureSsi, RelaysAuthorizationRequestsAndReplies) {
  OscarServer server;
  server.AddAccount(111, "a");
  server.AddAccount(222, "b");
  auto a = LogIn(server, 111, "a");
  auto b = LogIn(server, 222, "b");
  ASSERT_TRUE(a && b) << server.Log();
  // 222 asks 111 with reason "please"; 111 receives (13,19) naming 222 and the rest unchanged.
  b->SendSnac(0x13, 0x18, Bstr("111") + Wstr("please") + U16(0));
  const auto request = a->ReadSnac(0x13, 0x19);
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, Bstr("222") + Wstr("please") + U16(0));
  // The granted reply, byte 1, reaches 222 as (13,1B) naming 111, and the server records it once.
  a->SendSnac(0x13, 0x1A, Bstr("222") + U8(1) + Wstr("") + U16(0));
  const auto reply = b->ReadSnac(0x13, 0x1B);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Bstr("111") + U8(1) + Wstr("") + U16(0));
  const auto replies = server.AuthReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].from, 111u);
  EXPECT_EQ(replies[0].to, 222u);
  EXPECT_TRUE(replies[0].granted);
  EXPECT_EQ(replies[0].reason, "");
}

}  // namespace
}  // namespace pelnor::testing
