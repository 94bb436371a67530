#include "icq/codec/list_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

constexpr std::uint16_t kSeq = 0x0A0B;

std::string Snac(const std::string& header, const std::string& body) {
  return test::FlapHex(kSeq, 2, header + " 0000 " + body);
}

struct Row {
  const char* name;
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
         CreateCLI_ADDCONTACT_MULTI(p, Uins{22, 1}, s);
       },
       Snac("0003 0004", "00000000 02 3232 01 31")},
      {"REMOVECONTACT", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REMOVECONTACT(p, 123, s); },
       Snac("0003 0005", "00000000 03 313233")},
      {"ADDVISIBLE",
       [](TRawPkt& p, std::uint16_t& s) {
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
         CreateCLI_DELETEBUDDY(p, "123", "a", "", 0, 7, 3, false, false, s);
       },
       Snac("0013 000A", "00000007 0003 313233 0000 0007 0003 0005 0131 0001 61")},
      {"UPDATEGROUP empty",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_UPDATEGROUP(p, "G", 5, Texts{}, s); },
       Snac("0013 0009", "00000000 0001 47 0005 0000 0001 0004 00C8 0000")},
      {"UPDATEGROUP members",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_UPDATEGROUP(p, "\xcf", 5, Texts{"7", "x", "258"}, s);
       },
       Snac("0013 0009", "00000000 0002 D09F 0005 0000 0001 000A 00C8 0006 0007 0000 0102")},
  };
  for (const auto& row : rows) {
    TRawPkt pkt;
    std::uint16_t seq = kSeq;
    row.build(pkt, seq);
    EXPECT_EQ(test::HexOf(pkt), row.bytes) << row.name;
    EXPECT_EQ(seq, kSeq + 1) << row.name;
  }
}

}  // namespace
}  // namespace icq
