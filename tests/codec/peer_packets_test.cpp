/*
 * Pins the peer packet builders to golden bytes and checks the scrambling pair
 * EncryptPak/DecryptPak. ExpectGolden runs each builder on a fresh TRawPkt. For scrambled packets
 * it first unscrambles with DecryptPak and zeroes the check word that depends on the random draws,
 * then compares hex texts. ScriptedRandom supplies fixed draws where exact scrambled bytes or
 * offsets inside a decrypted body are checked. LeAt walks decrypted bodies field by field, so size
 * limits and length fields can be checked without golden bytes.
 */
#include "icq/codec/peer_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "icq/codec/message_packets.h"
#include "packet_hex.h"

namespace icq {
namespace {

using test::Hex;
using test::HexOf;
using test::Norm;
using test::Written;

// A small SHA-256 (FIPS 180-4), only to pin the check table to its published digest.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Standard padding: a 0x80 byte, zeros up to 56 mod 64, then the bit length as 8 big-endian
  // bytes; "abc" (3 bytes) becomes exactly one 64-byte block.
  std::vector<std::uint8_t> msg(data, data + size);
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>((size * 8) >> (8 * i)));
  auto rotr = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    // Each block's first 16 schedule words are read big-endian.
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<std::uint32_t>(msg[off + 4 * i]) << 24 |
             static_cast<std::uint32_t>(msg[off + 4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(msg[off + 4 * i + 2]) << 8 | msg[off + 4 * i + 3];
    // Extends the schedule to 64 words from earlier ones.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    // 64 compression rounds, rotating the eight working variables each round.
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    const std::uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    // The round results are added into the running state block by block.
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each state word is written as 8 lowercase digits, most significant first, giving a
  // 64-character digest.
  for (std::uint32_t v : h)
    for (int i = 28; i >= 0; i -= 4) out += kDigits[(v >> i) & 0xF];
  return out;
}

TEST(PeerCheckTable, MatchesThePublishedDigest) {
  const char abc[] = "abc";  // FIPS 180-2 example, to trust the digest routine itself
  EXPECT_EQ(Sha256Hex(reinterpret_cast<const std::uint8_t*>(abc), 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Any change to a single byte of kPeerCheckTable changes this digest, so the table's contents
  // are pinned.
  EXPECT_EQ(Sha256Hex(kPeerCheckTable.data(), kPeerCheckTable.size()),
            "da875dc6c1d35a2225b0f863b6b37bf6fc558901d800948044a97730a8859c39");
}

// One golden case: a label for failure messages, a builder writing into the packet, and the
// expected bytes in any spacing Norm accepts.
struct Case {
  const char* name;
  std::function<void(TRawPkt&)> build;
  std::string bytes;  // hex
};

void ExpectGolden(const std::vector<Case>& cases, bool scrambled) {
  for (const auto& c : cases) {
    TRawPkt pkt;
    // A nonzero start shows that each builder resets the position instead of appending.
    pkt.Pos = 77;  // builders start their own record
    c.build(pkt);
    if (scrambled) {
      // 8 is the version passed to the scrambler; decryption must succeed before the bytes are
      // comparable.
      ASSERT_TRUE(DecryptPak(pkt.Bytes.data(), pkt.Pos, 8)) << c.name;
      // Bytes 1 to 4 stay as the check word after decryption, and it varies with the random draws,
      // so it is zeroed to match the expectation's zero word.
      std::memset(pkt.Bytes.data() + 1, 0, 4);  // the check word
    }
    EXPECT_EQ(HexOf(pkt), Norm(c.bytes)) << c.name;
  }
}

TEST(PeerPackets, HandshakeGoldenBytes) {
  ExpectGolden(
      {
          // A real client's version-8 init as captured: its online information
          // carried the cookie as 4C 4F 48 97 and the address as D4 38 C4 82.
          {"init, captured",
           [](TRawPkt& p) {
             // Integers from the arguments appear little-endian (0x09D4679A as 9A67D409, port 8280
             // = 0x2058 as 58200000), while both addresses keep their given byte order.
             CreatePEER_INIT(p, 0x4C4F4897, 0x09D4679A, 0x003D69CD, 8280, 0xD438C482, 0xD438C482,
                             P_NONE);
           },
           "FF 0800 2B00 9A67D409 0000 58200000 CD693D00 D438C482 D438C482 04 58200000"
           " 97484F4C 50000000 03000000 00000000"},
          {"init, direct",
           [](TRawPkt& p) {
             CreatePEER_INIT(p, 0x11223344, 123456, 654321, 5000, 0xC0A80001, 0x0A000001, P_NONE);
           },
           "FF 0800 2B00 40E20100 0000 88130000 F1FB0900 C0A80001 0A000001 04 88130000"
           " 44332211 50000000 03000000 00000000"},
          {"init, behind a proxy",
           [](TRawPkt& p) { CreatePEER_INIT(p, 1, 2, 3, 4, 5, 6, P_SOCKS5); },
           "FF 0800 2B00 02000000 0000 04000000 03000000 00000005 00000006 02 04000000"
           " 01000000 50000000 03000000 00000000"},
          {"init2, outgoing", [](TRawPkt& p) { CreatePEER_INIT2(p, true); },
           "03 0A000000 01000000 01000000 00000000 00000000 01000400 00000000 00000000"},
          {"init2, incoming", [](TRawPkt& p) { CreatePEER_INIT2(p, false); },
           "03 0A000000 01000000 00000000 00000000 00000000 00000000 00000000 01000400"},
          {"ack", [](TRawPkt& p) { CreatePEER_ACK(p); }, "01000000"},
      },
      false);
}

// Channel, check, command, header length, sequence, reserved.
std::string Head(const char* command, const char* seq) {
  // The check word is zero because ExpectGolden zeroes it; 0E00 is 14 in little-endian.
  return std::string("02 00000000 ") + command + " 0E00 " + seq + " 000000000000000000000000 ";
}

const std::string kContactsGuidHex = "2A0E7D46 7676D411 BCE60004 AC961EA6";
const std::string kFileBlockHex =
    "2900 F02D12D9 3091D311 8DD70010 4B06462E 0000 04000000 46696C65 00000100 00010000"
    " 00000000 0000 00";

TEST(PeerPackets, MessageGoldenBytesBeforeScrambling) {
  std::uint16_t seq = 5;
  // seq is captured by reference: the message, contacts and request builders use it and advance it
  // (5 to 9), while the ack builders take their own number and leave it alone.
  ExpectGolden(
      {
          {"message", [&](TRawPkt& p) { CreatePEER_MSG(p, "hi", false, seq); },
           Head("EE07", "0500") + "01 00 0000 0000 0300 6869 00 00000000 FFFFFF00"},
          {"empty message", [&](TRawPkt& p) { CreatePEER_MSG(p, "", false, seq); },
           Head("EE07", "0600") + "01 00 0000 0000 010000 00000000 FFFFFF00"},
          {"rich-text message", [&](TRawPkt& p) { CreatePEER_MSG(p, "a", true, seq); },
           Head("EE07", "0700") + "01 00 0000 0000 0200 61 00 00000000 FFFFFF00 26000000" +
               Hex("{97B12751-243C-4334-AD22-D6ABF73F1492}")},
          {"message ack", [](TRawPkt& p) { CreatePEER_MSGACK(p, 7); },
           Head("DA07", "0700") + "01 00 0000 0000 010000 00000000 FFFFFF00"},
          {"auto-message ack", [](TRawPkt& p) { CreatePEER_AUTOMSG_ACK(p, "away", 0x03E8, 9); },
           Head("DA07", "0900") + "E8 03 0000 0000 0500 61776179 00"},
          {"auto-message ack, no text",
           [](TRawPkt& p) { CreatePEER_AUTOMSG_ACK(p, "", 0x03E8, 9); },
           Head("DA07", "0900") + "E8 03 0000 0000 010000"},
          {"contacts",
           [&](TRawPkt& p) {
             // "x" has no '=' and is dropped; "222=" has an empty nick, so the number is sent
             // twice. That gives the count '2' and 18 text bytes (0x12), and 22 (0x16) counting
             // the 4-byte length field before them.
             CreatePEER_CONTACTS(p, {"111=Ann", "222=", "x"}, seq);
           },
           Head("EE07", "0800") + "1A 00 0000 0000 010000 2D00 " + kContactsGuidHex +
               " 0000 08000000" + Hex("Contacts") +
               " 00000000 0001 00000000 00000000 00 16000000 12000000 32 FE 313131 FE 416E6E FE"
               " 323232 FE 323232 FE"},
          {"contact request", [&](TRawPkt& p) { CreatePEER_CONTACTREQ(p, "why", seq); },
           Head("EE07", "0900") + "1A 00 0000 0000 010000 3900 " + kContactsGuidHex +
               " 0200 14000000" + Hex("Request For Contacts") +
               " 00000000 0001 00000000 00000000 00 07000000 03000000 776879"},
      },
      true);
  EXPECT_EQ(seq, 10);
}

TEST(PeerPackets, FileRequestAndAnswerGoldenBytes) {
  TSendFileRec rec;
  rec.Description = "d";
  rec.FileName = "f.txt";
  rec.FileSize = 0x10;
  rec.TotalSize = 0x1234;
  rec.Port = 0x1388;
  const std::string details =
      "1A000000 01000000 64 1388 {marker} 0700 662E747874 0000 34120000 88130000";
  auto withMarker = [&](const char* marker) {
    std::string d = details;
    // Replaces the 8-character placeholder with the 2-byte marker hex, which is 5401 in the
    // request and refusal and 0000 in the acceptance.
    d.replace(d.find("{marker}"), 8, marker);
    return d;
  };
  ExpectGolden(
      {
          {"file request", [&](TRawPkt& p) { CreatePEER_MSG_FILE(p, rec, 4); },
           Head("EE07", "0400") + "1A 00 0000 0000 010000 " + kFileBlockHex + " " +
               withMarker("5401")},
          {"file accepted",
           [](TRawPkt& p) {
             CreatePEER_FILEINIT(p, true, "d", "f.txt", 0x1388, 0x1234, 4, "", true);
           },
           Head("DA07", "0400") + "1A 00 0000 0000 010000 " + kFileBlockHex + " " +
               withMarker("0000")},
          {"file declined, no priority word",
           [](TRawPkt& p) {
             CreatePEER_FILEINIT(p, false, "d", "f.txt", 0x1388, 0x1234, 4, "no", false);
           },
           Head("DA07", "0400") + "1A 00 0100 0300 6E6F 00 " + kFileBlockHex + " " +
               withMarker("5401")},
      },
      true);
  std::uint16_t seq = 4;
  TRawPkt pkt;
  EXPECT_EQ(CreatePEER_MSG_FILE(pkt, rec, seq), 4);
  // Both builders return the sequence number they wrote, which is 4 here.
  EXPECT_EQ(CreatePEER_FILEINIT(pkt, true, "", "", 0, 0, seq, "", true), 4);
}

// The requester takes a reply as an acceptance when the plugin name starts 58 bytes
// into the framed packet (56 into the body); a refusal must not look like one.
TEST(PeerPackets, OnlyAnAcceptedFileReplyReadsAsAnAcceptance) {
  for (const bool accept : {true, false}) {
    TRawPkt pkt;
    ScriptedRandom random({0, 0});
    CreatePEER_FILEINIT(pkt, true, "d", "f.txt", 0x1388, 0x1234, 4, "", accept, random);
    // Decrypting first makes offsets 56 and 57 comparable; fixed draws keep the output the same on
    // every run.
    ASSERT_TRUE(DecryptPak(pkt.Bytes.data(), pkt.Pos, 8));
    EXPECT_EQ(Written(pkt).substr(56, 2) == "Fi", accept) << accept;
  }
}

TEST(PeerPackets, FileSessionGoldenBytes) {
  const std::string data = "xy";
  ExpectGolden(
      {
          {"file init", [](TRawPkt& p) { CreatePEER_FILE_INIT(p, 2, 1000, 100, "bob"); },
           "00 00000000 02000000 E8030000 64000000 0400 626F62 00"},
          {"file init ack", [](TRawPkt& p) { CreatePEER_FILEINITACK(p, 100, ""); },
           "01 64000000 0000"},
          {"file start", [](TRawPkt& p) { CreatePEER_FILE_START(p, "a.txt", 1000, 100); },
           "02 00 0600 612E747874 00 010000 E8030000 DFAC603D 64000000"},
          {"file init 2", [](TRawPkt& p) { CreatePEER_FILE_INIT2(p, 1, 2, 3); },
           "03 00000000 02000000 03000000 01000000"},
          {"file data", [&](TRawPkt& p) { CreatePEER_FILE_DATA(p, data.data(), data.size()); },
           "06 7879"},
          {"file data, empty", [](TRawPkt& p) { CreatePEER_FILE_DATA(p, nullptr, 0); }, "06"},
      },
      false);
}

TEST(PeerPackets, OverlongTextsAreCutSoLengthsStayTrue) {
  std::uint16_t seq = 0;
  ScriptedRandom random({3, 4});
  TRawPkt pkt;
  CreatePEER_MSG(pkt, std::string(9000, 'x'), true, seq, random);
  ASSERT_TRUE(DecryptPak(pkt.Bytes.data(), pkt.Pos, 8));
  // After decryption the text length sits little-endian at bytes 29 and 30, just after 23 header
  // bytes, 6 fixed bytes and the length field itself.
  const std::size_t textLength = pkt.Bytes[29] | pkt.Bytes[30] << 8;
  // Text, terminator, colours and the marker all fit behind the length field.
  EXPECT_EQ(31 + textLength + 8 + 4 + 38, pkt.Pos);
  // Cutting keeps the terminator as the last byte counted by the length.
  EXPECT_EQ(pkt.Bytes[31 + textLength - 1], 0);
  EXPECT_EQ(Written(pkt).substr(pkt.Pos - 38), "{97B12751-243C-4334-AD22-D6ABF73F1492}");
}

// Little-endian integer of `width` bytes at `at` of an unscrambled body.
std::uint32_t LeAt(const std::string& body, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k)
    value = value << 8 | static_cast<std::uint8_t>(body.at(at + static_cast<std::size_t>(k)));
  return value;
}

// A peer's description, however long, cannot push the file name out of our
// answer: the description is cut and every length still states what follows.
TEST(PeerPackets, FileAnswerKeepsTheNameWhateverTheDescription) {
  const std::string name = "report.pdf";
  // Every size listed, even the smallest, must be cut, as checked below.
  for (const std::size_t descriptionSize : {8092u, 8093u, 8094u, 9000u, 20000u}) {
    for (const bool accept : {true, false}) {
      SCOPED_TRACE(testing::Message() << descriptionSize << (accept ? " accepted" : " declined"));
      TRawPkt pkt;
      ScriptedRandom random({0, 0});
      CreatePEER_FILEINIT(pkt, true, std::string(descriptionSize, 'd'), name, 0x1388, 77, 4, "why",
                          accept, random);
      ASSERT_TRUE(DecryptPak(pkt.Bytes.data(), pkt.Pos, 8));
      const std::string body = Written(pkt);
      // 27 bytes: 23 header bytes, 1A 00 and a zero word; the acceptance adds a 2-byte word before
      // the reason's length.
      std::size_t at = 27 + (accept ? 2 : 0);
      at += 2 + LeAt(body, at, 2);  // reason
      // The plugin block is 43 bytes: 2-byte length, 16-byte id, and 25 bytes of fixed fields
      // including the name.
      at += 43;                     // plugin block
      const std::size_t block = at;
      const std::uint32_t blockLength = LeAt(body, at, 4);
      const std::uint32_t description = LeAt(body, at + 4, 4);
      // Skips the block length and description length fields, the description, and the 4 bytes
      // after it.
      at += 8 + description + 4;
      const std::uint32_t nameField = LeAt(body, at, 2);
      // The name field counts the name plus the two bytes that follow it, as 0700 does for "f.txt"
      // in the golden case.
      ASSERT_EQ(nameField, name.size() + 2);
      EXPECT_EQ(body.substr(at + 2, name.size()), name);
      at += 2 + name.size() + 2;
      // The body ends with the total size (77) and the port, both 4 bytes little-endian, with
      // nothing after them.
      EXPECT_EQ(LeAt(body, at, 4), 77u);
      EXPECT_EQ(LeAt(body, at + 4, 4), 0x1388u);
      EXPECT_EQ(at + 8, body.size());
      // The block length covers everything after its own field up to the end of the body.
      EXPECT_EQ(block + 4 + blockLength, body.size());
      EXPECT_LT(description, descriptionSize);
      // The cut description fills the packet to exactly its capacity.
      EXPECT_EQ(body.size(), kRawPktSize);
    }
  }
}

// Contacts that do not all fit: the count says exactly how many are carried,
// and those that are carried arrive whole.
TEST(PeerPackets, ContactsAnnounceOnlyWhatIsCarried) {
  for (const std::size_t total : {10u, 400u, 600u, 5000u}) {
    SCOPED_TRACE(total);
    std::vector<std::string> contacts;
    for (std::size_t i = 0; i < total; ++i) {
      contacts.push_back(std::to_string(100000000 + i) + "=Nick number " + std::to_string(i));
      // Every 7th entry is followed by a line without '=', which must be dropped without shifting
      // the numbering of later contacts.
      if (i % 7 == 0) contacts.push_back("skipped line");
    }
    std::uint16_t seq = 0;
    ScriptedRandom random({0, 0});
    TRawPkt pkt;
    CreatePEER_CONTACTS(pkt, contacts, seq, random);
    ASSERT_TRUE(DecryptPak(pkt.Bytes.data(), pkt.Pos, 8));
    const std::string body = Written(pkt);
    // Header 27, a zero word 2, the empty reason 3, and the 47-byte plugin block with its
    // "Contacts" name.
    const std::size_t at = 27 + 2 + 3 + 47;
    const std::uint32_t rest = LeAt(body, at, 4);
    const std::uint32_t length = LeAt(body, at + 4, 4);
    // The outer length exceeds the text length by its own 4 bytes, and the text runs to the end of
    // the body.
    ASSERT_EQ(rest, length + 4);
    ASSERT_EQ(at + 8 + length, body.size());
    const std::string text = body.substr(at + 8);
    const std::vector<std::string> carried = ParseContacts(text);
    // The count prefix before the first 0xFE must equal the number of contacts that parse back.
    EXPECT_EQ(text.substr(0, text.find('\xFE')), std::to_string(carried.size()));
    ASSERT_FALSE(carried.empty());
    // The last contact carried is whole and in order: contact number count−1.
    EXPECT_EQ(carried.back(), std::to_string(100000000 + carried.size() - 1) + "=Nick number " +
                                  std::to_string(carried.size() - 1));
    if (total == 10) {
      EXPECT_EQ(carried.size(), 10u);
    } else {
      EXPECT_LT(carried.size(), total);
      // When contacts are left out, the body is within 40 bytes of capacity, so none is dropped
      // while room remains.
      EXPECT_GT(body.size(), kRawPktSize - 40);  // full up to the last whole contact
    }
  }
}

// Worked by hand from the algorithm's steps, with the protocol's key factor
// 0x67657268 and draws 7 and 100. The area is the 41 bytes after the channel:
//   M1 = 10 + 7 mod 31 = 17, X1 = P[17] = 00; M2 = 100, X2 = table[100] = 76
//   B1 = 11 FF 64 89; B2 = P[4] P[6] P[4] P[6] = EE 0E EE 0E
//   check = B1 ^ B2 = FFF18A87; key = 0x67657268 * 41 + check = 8F30DD2F
//   words at 4 and 8 XORed with key + table[4] = 8F30DD90 and key + table[8] =
//   8F30DD9E; the word at 0 becomes the check.
TEST(PeerScrambling, GoldenVector) {
  ScriptedRandom random({7, 100});
  std::uint16_t seq = 5;
  TRawPkt pkt;
  CreatePEER_MSG(pkt, "hi", false, seq, random);
  // The word at area offset 4, EE07 0E00 = 0x000E07EE, XORed with 8F30DD90 gives 8F3EDA7E, stored
  // as 7E DA 3E 8F. The seq word, 5, XORed with 8F30DD9E gives 9B DD 30 8F. Bytes from 13 on are
  // beyond the keyed quarter and stay plain.
  EXPECT_EQ(HexOf(pkt), Norm("02 878AF1FF 7EDA3E8F 9BDD308F 00000000 00000000 0000 01 00 0000"
                             " 0000 0300 6869 00 00000000 FFFFFF00"));
}

TEST(PeerScrambling, RoundTripsForEveryLengthAndDraw) {
  std::mt19937 rng(7);
  for (std::size_t length = 12; length <= 600; length += 7) {
    std::vector<std::uint8_t> original(length);
    for (auto& b : original) b = static_cast<std::uint8_t>(rng());
    // Bytes 1 to 4 become the check word and are not restored, so zeroing them lets the scrambler
    // start from a known state; only bytes from 5 on are compared after the round trip.
    original[1] = original[2] = original[3] = original[4] = 0;
    for (int draw = 0; draw < 4; ++draw) {
      ScriptedRandom random({static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())});
      auto bytes = original;
      EncryptPak(bytes.data(), bytes.size(), 8, random);
      // The channel byte at 0 is outside the area and never changes.
      EXPECT_EQ(bytes[0], original[0]);
      ASSERT_TRUE(DecryptPak(bytes.data(), bytes.size(), 8)) << length;
      EXPECT_TRUE(std::equal(bytes.begin() + 5, bytes.end(), original.begin() + 5)) << length;
    }
  }
}

TEST(PeerScrambling, TamperingAtTheCheckedByteIsDetected) {
  std::vector<std::uint8_t> bytes(100, 0x41);
  ScriptedRandom random({30, 5});  // M1 = 10 + 30 = 40 within the area
  EncryptPak(bytes.data(), bytes.size(), 8, random);
  auto tampered = bytes;
  // Index 41 is area offset 40 because the area starts after the channel byte; one flipped bit
  // there must change the check.
  tampered[1 + 40] ^= 0x01;
  EXPECT_FALSE(DecryptPak(tampered.data(), tampered.size(), 8));
  // The untouched copy must still verify, so the failure above comes from the flipped bit and not
  // from the draws.
  EXPECT_TRUE(DecryptPak(bytes.data(), bytes.size(), 8));
}

TEST(PeerScrambling, OnlyTheFirstQuarterChanges) {
  std::vector<std::uint8_t> original(400);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7);
  auto bytes = original;
  ScriptedRandom random({1234, 99});
  EncryptPak(bytes.data(), bytes.size(), 8, random);
  // Area = bytes 1..399 (L = 399): words at area offsets 0..96 are keyed.
  EXPECT_TRUE(std::equal(bytes.begin() + 101, bytes.end(), original.begin() + 101));
  EXPECT_FALSE(std::equal(bytes.begin() + 1, bytes.begin() + 101, original.begin() + 1));
  EXPECT_EQ(bytes[0], original[0]);
}

TEST(PeerScrambling, ShortAndHostileInputsAreSafe) {
  // Areas of 10 bytes or less carry no check: left alone, reported invalid.
  for (std::size_t length = 0; length <= 11; ++length) {
    std::vector<std::uint8_t> bytes(length, 0x55);
    ScriptedRandom random({0, 0});
    EncryptPak(bytes.data(), length, 8, random);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(length, 0x55));
    // A length of 11 gives an area of 10 bytes, the largest that is refused.
    EXPECT_FALSE(DecryptPak(bytes.data(), length, 8));
  }
  // A null pointer with zero length must return without touching memory, for every version value
  // tried here.
  EncryptPak(nullptr, 0, 8);
  EXPECT_FALSE(DecryptPak(nullptr, 0, 8));
  EXPECT_FALSE(DecryptPak(nullptr, 0, 6));

  std::mt19937 rng(99);
  for (int round = 0; round < 5000; ++round) {
    const std::size_t length = rng() % 300;
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // The result is ignored; these rounds only require that odd lengths, random bytes and versions
    // 0 to 9 never crash.
    DecryptPak(bytes.data(), length, static_cast<std::uint8_t>(rng() % 10));
  }
}

TEST(PeerPackets, CommandNames) {
  const std::pair<int, const char*> names[] = {
      {0, "PEER_FILE_INIT"}, {1, "PEER_INIT_ACK"}, {2, "PEER_MSG"}, {3, "PEER_INIT2"},
      {6, "PEER_FILEDATA"},  {255, "PEER_INIT"},   {4, ""},         {254, ""}};
  // Unlisted commands (4 and 254) give an empty string, unlike SnacToStr's "unknown".
  for (const auto& [cmd, name] : names)
    EXPECT_EQ(PeerCmdToStr(static_cast<std::uint8_t>(cmd)), name);
}

}  // namespace
}  // namespace icq
