/*
 * Checks the roster packet builders by their output. A table of golden rows compares the exact
 * bytes of each packet and checks that each build spends one sequence number. PacketWalk reads a
 * built packet the way the server would and checks every length in it. SendAll calls a list
 * builder on a shrinking span, one packet at a time, and EntriesOf reads the one-byte-length
 * entries back so the whole list can be compared in order. The refusal test fills each item
 * builder to the last byte, then asks for one more, and expects an empty record with the sequence
 * number untouched.
 */
#include "icq/codec/list_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

// Starting sequence number for every build; each test expects it to rise by one for each packet
// built.
constexpr std::uint16_t kSeq = 0x0A0B;

// Expected hex of a channel-2 FLAP around a SNAC: the family and subtype words, a zero flags word,
// then the body, which begins with the four-byte request id.
std::string Snac(const std::string& header, const std::string& body) {
  return test::FlapHex(kSeq, 2, header + " 0000 " + body);
}

// One golden case: a label for failure messages, a builder call and the hex it must produce.
struct Row {
  const char* name;
  // Takes the record and the sequence counter by reference, the same shape as the builders that
  // are passed in directly, such as CreateCLI_ADDEND.
  std::function<void(TRawPkt&, std::uint16_t&)> build;
  std::string bytes;
};

TEST(ListPackets, GoldenBytes) {
  using Uins = std::vector<std::uint32_t>;
  using Texts = std::vector<std::string>;
  const std::vector<Row> rows = {
      {"ADDCONTACT", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDCONTACT(p, "123", s); },
       Snac("0003 0004", "00000000 03 313233")},
      {"ADDCONTACT_MULTI one",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDCONTACT_MULTI(p, Uins{123}, s); },
       Snac("0003 0004", "00000000 03 313233")},
      {"ADDCONTACT_MULTI order",
       [](TRawPkt& p, std::uint16_t& s) {
         // Entries keep the order they were given, 22 before 1, and each one is preceded by its
         // own one-byte length.
         CreateCLI_ADDCONTACT_MULTI(p, Uins{22, 1}, s);
       },
       Snac("0003 0004", "00000000 02 3232 01 31")},
      {"REMOVECONTACT", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REMOVECONTACT(p, 123, s); },
       Snac("0003 0005", "00000000 03 313233")},
      {"ADDVISIBLE",
       [](TRawPkt& p, std::uint16_t& s) {
         // The visible and invisible lists take texts rather than numbers, but they are written
         // the same way, one length byte per entry.
         CreateCLI_ADDVISIBLE(p, Texts{"1", "22"}, s);
       },
       Snac("0009 0005", "00000000 01 31 02 3232")},
      {"REMVISIBLE", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REMVISIBLE(p, 5, s); },
       Snac("0009 0006", "00000000 01 35")},
      {"ADDINVISIBLE empty",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDINVISIBLE(p, Texts{}, s); },
       Snac("0009 0007", "00000000")},
      {"REMINVISIBLE", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REMINVISIBLE(p, 5, s); },
       Snac("0009 0008", "00000000 01 35")},
      {"ADDSTART set", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDSTART(p, true, s); },
       Snac("0013 0011", "00000011 00010000")},
      {"ADDSTART clear", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDSTART(p, false, s); },
       Snac("0013 0011", "00000011")},
      {"ADDEND", CreateCLI_ADDEND, Snac("0013 0012", "00000012")},
      {"ADDBUDDY group: request id is the group id",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_ADDBUDDY(p, "G", "", "", 5, 0, 1, false, s); },
       Snac("0013 0008", "00000005 0001 47 0005 0000 0001 0000")},
      {"ADDBUDDY contact with everything",
       [](TRawPkt& p, std::uint16_t& s) {
         // The true flag adds an empty TLV 0066, and the one-byte nick comes out as two bytes
         // inside TLV 0131. The additional data is therefore 6 + 4 + 6 = 0x10 bytes.
         CreateCLI_ADDBUDDY(p, "123", "\xcf", "+7", 5, 7, 0, true, s);
       },
       Snac("0013 0008",
            "00000007 0003 313233 0005 0007 0000 0010"
            " 0131 0002 D09F  0066 0000  013A 0002 2B37")},
      {"UPDATEBUDDY",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_UPDATEBUDDY(p, "123", "", "", 5, 7, 0, false, s);
       },
       Snac("0013 0009", "00000007 0003 313233 0005 0007 0000 0000")},
      {"DELETEBUDDY bare ends after the type",
       [](TRawPkt& p, std::uint16_t& s) {
         // Without the force flag, a bare item stops right after its type word, with no
         // additional-data length. The next row's flag adds a zero length instead.
         CreateCLI_DELETEBUDDY(p, "123", "", "", 5, 7, 0, false, false, s);
       },
       Snac("0013 000A", "00000007 0003 313233 0005 0007 0000")},
      {"DELETEBUDDY bare forced",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_DELETEBUDDY(p, "123", "", "", 5, 7, 0, false, true, s);
       },
       Snac("0013 000A", "00000007 0003 313233 0005 0007 0000 0000")},
      {"DELETEBUDDY with a nick keeps the length",
       [](TRawPkt& p, std::uint16_t& s) {
         // A nick makes the builder write the additional-data length even without the force flag.
         CreateCLI_DELETEBUDDY(p, "123", "a", "", 0, 7, 3, false, false, s);
       },
       Snac("0013 000A", "00000007 0003 313233 0000 0007 0003 0005 0131 0001 61")},
      {"UPDATEGROUP empty",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_UPDATEGROUP(p, "G", 5, Texts{}, s); },
       Snac("0013 0009", "00000000 0001 47 0005 0000 0001 0004 00C8 0000")},
      {"UPDATEGROUP members",
       [](TRawPkt& p, std::uint16_t& s) {
         // Each member takes a two-byte id, so three members give the six bytes that follow the
         // 00C8 TLV header.
         CreateCLI_UPDATEGROUP(p, "\xcf", 5, Texts{"7", "x", "258"}, s);
       },
       Snac("0013 0009", "00000000 0002 D09F 0005 0000 0001 000A 00C8 0006 0007 0000 0102")},
  };
  // Each row builds into a fresh record starting from kSeq, so a builder that spent no number, or
  // two, fails on its own row.
  for (const auto& row : rows) {
    TRawPkt pkt;
    std::uint16_t seq = kSeq;
    row.build(pkt, seq);
    EXPECT_EQ(test::HexOf(pkt), row.bytes) << row.name;
    EXPECT_EQ(seq, kSeq + 1) << row.name;
  }
}

// Reads a FLAP packet as the server would and checks that every length in it is
// true: the FLAP length, and (for server-stored items) the name, the additional
// data and each TLV inside it end exactly where the next field or the packet does.
class PacketWalk {
 public:
  // Only the written part of the record is kept, so the FLAP length can be compared with the real
  // byte count.
  explicit PacketWalk(const TRawPkt& pkt) : bytes_(test::Written(pkt)) {}

  // Big-endian word. Reading past the end calls Fail, which makes this return 0.
  std::size_t U16() {
    if (pos_ + 2 > bytes_.size()) return Fail();
    const std::size_t v = Byte(pos_) << 8 | Byte(pos_ + 1);
    pos_ += 2;
    return v;
  }
  // Returns an empty string on overrun, so callers can keep reading and check Ok once at the end.
  std::string Take(std::size_t count) {
    if (pos_ + count > bytes_.size()) {
      Fail();
      return {};
    }
    const std::string out = bytes_.substr(pos_, count);
    pos_ += count;
    return out;
  }
  // A one-byte length followed by that many bytes, which is the entry form used by the contact and
  // visibility lists.
  std::string LStr() { return pos_ < bytes_.size() ? Take(Byte(pos_++)) : (Fail(), ""); }
  // FLAP header and SNAC header; false when the FLAP length is not the rest.
  bool Headers() {
    // Skips the four bytes in front of the FLAP length word.
    Take(4);
    const std::size_t length = U16();
    Take(10);
    // The FLAP length counts everything after the 6-byte FLAP header.
    return ok_ && length == bytes_.size() - 6;
  }
  // A server-stored item to the end: name, ids, type, additional data of TLVs.
  bool Item(std::string* name = nullptr) {
    // Name with a two-byte length; when the length runs past the end, the walk fails and the name
    // comes back empty.
    const std::string n = Take(U16());
    if (name) *name = n;
    // Skips the six bytes between the name and the additional-data length: the two ids and the
    // type word, in the order the golden rows show.
    Take(6);
    const std::size_t extra = U16();
    // The additional data must end exactly at the end of the packet, or the item fails before its
    // TLVs are read.
    if (!ok_ || pos_ + extra != bytes_.size()) return false;
    // Each TLV is a type word followed by a value with a word-sized length. A TLV that overruns
    // sets ok_ to false, which ends the loop.
    while (ok_ && !AtEnd()) {
      U16();
      Take(U16());
    }
    return ok_;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  bool Ok() const { return ok_; }

 private:
  std::size_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  // Moving pos_ to the end makes AtEnd true, so every read loop stops after the first overrun
  // instead of reading garbage.
  std::size_t Fail() {
    ok_ = false;
    pos_ = bytes_.size();
    return 0;
  }

  // Written bytes of the packet; a byte is read as unsigned before it is shifted.
  std::string bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Sends a whole list through a list builder, as the client does: one call per
// packet until every entry is carried.
template <class Entry, class Build>
std::vector<TRawPkt> SendAll(const std::vector<Entry>& entries, Build build) {
  // One record per call; emplace_back keeps earlier records in place while later ones are filled.
  std::vector<TRawPkt> packets;
  std::span<const Entry> rest(entries);
  std::uint16_t seq = kSeq;
  do {
    TRawPkt& pkt = packets.emplace_back();
    // The builder returns how many entries it fitted. A return of 0 stops the loop, so a builder
    // that fits nothing cannot spin forever.
    const std::size_t count = build(pkt, rest, seq);
    if (count == 0) break;
    rest = rest.subspan(count);
  } while (!rest.empty());
  // Sequence numbers must match the packets exactly: one per record pushed, including a last one
  // whose build returned zero.
  EXPECT_EQ(seq, static_cast<std::uint16_t>(kSeq + packets.size()));
  return packets;
}

// Every packet has true lengths and whole entries only; together they carry the
// texts in order.
std::vector<std::string> EntriesOf(const std::vector<TRawPkt>& packets) {
  // Concatenates the entries of every packet; a split entry would break the length walk in one
  // packet and also spoil the order check.
  std::vector<std::string> entries;
  for (const TRawPkt& pkt : packets) {
    PacketWalk walk(pkt);
    // The packet holds only length-prefixed entries after the headers, so reading until the end
    // must land exactly on it.
    EXPECT_TRUE(walk.Headers());
    while (!walk.AtEnd()) entries.push_back(walk.LStr());
    EXPECT_TRUE(walk.Ok());
  }
  return entries;
}

// UINs of ten digits take 11 bytes each. With 8176 bytes for entries, 743 fit in one packet, so
// 1000 UINs need 2 packets and 2000 need 3.
TEST(ListPackets, LongUinListsGoWholeInSeveralPackets) {
  for (const std::size_t size : {1000u, 2000u}) {
    std::vector<std::uint32_t> uins;
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < size; ++i) {
      uins.push_back(1000000000u + i);
      texts.push_back(std::to_string(uins.back()));
    }
    const auto multi = SendAll(uins, [](TRawPkt& p, auto rest, std::uint16_t& s) {
      return CreateCLI_ADDCONTACT_MULTI(p, rest, s);
    });
    EXPECT_EQ(multi.size(), size == 1000 ? 2u : 3u);
    EXPECT_EQ(EntriesOf(multi), texts);
    // The same texts must come back whole and in order through both the visible and the invisible
    // builders.
    for (const auto build : {&CreateCLI_ADDVISIBLE, &CreateCLI_ADDINVISIBLE}) {
      EXPECT_EQ(EntriesOf(SendAll(texts, [build](TRawPkt& p, auto rest,
                                                 std::uint16_t& s) { return build(p, rest, s); })),
                texts);
    }
  }
  // A list that fits exactly: 8176 bytes of entries after the headers.
  const std::vector<std::string> exact(8176 / 16, std::string(15, '7'));
  // There are 511 entries of 15 characters, each taking 16 bytes with its length byte, so they
  // fill the record with no packet left over.
  const auto one = SendAll(exact, [](TRawPkt& p, auto rest, std::uint16_t& s) {
    return CreateCLI_ADDINVISIBLE(p, rest, s);
  });
  ASSERT_EQ(one.size(), 1u);
  // The headers take 16 bytes and the entries 8176, so the record ends exactly at kRawPktSize.
  EXPECT_EQ(one[0].Pos, kRawPktSize);
}

TEST(ListPackets, ItemsThatCannotFitOnePacketAreRefusedNotCut) {
  using Build = std::function<bool(TRawPkt&, std::uint16_t&, std::size_t)>;
  // Each builder with a text or member list of the given size; the size at which
  // the packet is exactly full, so one more is refused.
  const struct {
    const char* name;
    Build build;
    std::size_t fullAt;
  } rows[] = {
      {"UPDATEBUDDY nick",
       [](TRawPkt& p, std::uint16_t& s, std::size_t n) {
         // fullAt works out as the 16 header bytes, 11 for the item up to its type (a 2-byte name
         // length, the 3-byte name and 6 bytes of ids and type), 2 for the data length and 4 for
         // the TLV header; the nick fills what is left.
         return CreateCLI_UPDATEBUDDY(p, "123", std::string(n, 'n'), "", 1, 2, 0, false, s);
       },
       kRawPktSize - 16 - 11 - 2 - 4},
      {"ADDBUDDY Cyrillic nick doubles in UTF-8",
       [](TRawPkt& p, std::uint16_t& s, std::size_t n) {
         // The true flag adds a 4-byte empty TLV. Each nick character takes two bytes, so the
         // space left is halved.
         return CreateCLI_ADDBUDDY(p, "123", std::string(n, '\xcf'), "", 1, 2, 0, true, s);
       },
       (kRawPktSize - 16 - 11 - 2 - 4 - 4) / 2},
      {"DELETEBUDDY SMS number",
       [](TRawPkt& p, std::uint16_t& s, std::size_t n) {
         return CreateCLI_DELETEBUDDY(p, "123", "", std::string(n, '1'), 1, 2, 0, false, false, s);
       },
       kRawPktSize - 16 - 11 - 2 - 4},
      {"ADDBUDDY group name",
       [](TRawPkt& p, std::uint16_t& s, std::size_t n) {
         // A group item has a 2-byte name length and 6 bytes of ids and type, but no TLV, so the
         // name fills everything after the data length.
         return CreateCLI_ADDBUDDY(p, std::string(n, 'g'), "", "", 1, 0, 1, false, s);
       },
       kRawPktSize - 16 - 8 - 2},
      {"UPDATEGROUP members",
       [](TRawPkt& p, std::uint16_t& s, std::size_t n) {
         // The item is 9 bytes up to the data length for the name "G", then a 2-byte length and a
         // 4-byte TLV header, and each member takes a two-byte id.
         return CreateCLI_UPDATEGROUP(p, "G", 1, std::vector<std::string>(n, "7"), s);
       },
       (kRawPktSize - 16 - 9 - 2 - 4) / 2},
  };
  for (const auto& row : rows) {
    TRawPkt pkt;
    std::uint16_t seq = kSeq;
    // At fullAt the item still fits and is sent.
    ASSERT_TRUE(row.build(pkt, seq, row.fullAt)) << row.name;
    EXPECT_EQ(seq, kSeq + 1) << row.name;
    // Rows whose remainder is halved can leave one byte unused when that remainder is odd.
    EXPECT_GE(pkt.Pos, kRawPktSize - 1) << row.name;
    PacketWalk walk(pkt);
    EXPECT_TRUE(walk.Headers()) << row.name;
    // Item checks that the name, the additional data and every TLV end where the next field or the
    // packet does.
    EXPECT_TRUE(walk.Item()) << row.name;

    for (const std::size_t size : {row.fullAt + 1, std::size_t{10000}}) {
      // Writes two bytes so that Pos is nonzero, which proves that a refusal resets the record
      // instead of leaving stale bytes.
      PktInt(pkt, 0xFFFF, 2);  // a record that held something before
      seq = kSeq;
      // One byte over, and far over, must both be refused rather than cut.
      EXPECT_FALSE(row.build(pkt, seq, size)) << row.name << " " << size;
      EXPECT_EQ(pkt.Pos, 0u) << row.name;
      EXPECT_EQ(seq, kSeq) << row.name << ": no sequence number spent on nothing";
    }
  }
  // 5,000 members, the case.
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  // 5000 two-byte ids come to 10000 bytes, more than the whole record.
  EXPECT_FALSE(CreateCLI_UPDATEGROUP(pkt, "G", 1, std::vector<std::string>(5000, "1"), seq));
}

}  // namespace
}  // namespace icq
