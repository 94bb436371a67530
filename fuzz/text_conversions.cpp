// The codec's text conversions on any bytes; the first byte picks one. Where a
// conversion promises a round trip or to leave a text alone, that is checked.
#include <cstdlib>
#include <string>

#include "fuzz/harness/fuzz_input.h"
#include "icq/codec/base64.h"
#include "icq/codec/codepage.h"
#include "icq/codec/conversions.h"
#include "icq/codec/message_packets.h"
#include "icq/codec/raw_packet.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::FuzzInput in(data, size);
  const std::uint8_t which = in.Byte();
  // The first byte modulo 10 picks a conversion; remainder 9 falls to the default integer round
  // trip.
  switch (which % 10) {
    case 0: {
      const std::string_view text = in.Rest();
      const std::string plain = icq::RTF2Plain(text);
      // Text that lacks the RTF prefix must come back unchanged.
      if (text.substr(0, 5) != "{\\rtf") Check(plain == text);
      break;
    }
    case 1:
      icq::UTF8ToStrSmart(in.Rest());
      break;
    case 2:
      icq::MyUTF8Decode(in.Rest());
      break;
    case 3: {
      const std::string_view bytes = in.Rest();
      // The output must have one character per whole byte pair, so an odd trailing byte is
      // dropped: five bytes give two.
      Check(icq::UCS2BEToStr(bytes).size() == bytes.size() / 2);
      icq::IsStringProbablyUCS2BE(bytes);
      break;
    }
    case 4: {
      const std::string_view text = in.Rest();
      // Each parsed line also runs through both extractors, and the parsed list is then turned
      // back into a string.
      for (const std::string& line : icq::ParseContacts(text)) {
        icq::ExtractName(line);
        icq::ExtractValue(line);
      }
      icq::MakeContactsStr(icq::ParseContacts(text));
      break;
    }
    case 5: {
      const std::string_view bytes = in.Rest();
      icq::DecodeBase64(bytes);
      // The first decode only runs the decoder on arbitrary bytes; encoding and then decoding must
      // give the input back exactly.
      Check(icq::DecodeBase64(icq::EncodeBase64(bytes)) == bytes);
      break;
    }
    case 6: {
      // The tag is 0 to 15 bytes long, taken from the input, and shorter when the input runs out.
      const std::string_view tag = in.Take(in.Byte() % 16);
      icq::GetXMLEntry(tag, in.Rest());
      break;
    }
    case 7: {
      const std::string_view bytes = in.Rest();
      icq::UTF8ToStr(bytes);
      // Both UTF-8 paths must restore any byte string after a round trip.
      Check(icq::UTF8ToStr(icq::StrToUTF8(bytes)) == bytes);
      Check(icq::codepage::fromUtf8(icq::codepage::toUtf8(bytes)) == bytes);
      icq::codepage::fromUtf8(bytes);
      break;
    }
    case 8: {
      const std::string_view text = in.Rest();
      icq::StrToInt(text);
      icq::HexToInt(text);
      const std::string bytes = icq::HexStrToStr(text);
      // The hex round trip starts from whatever HexStrToStr made of the text, so any input yields
      // bytes to check.
      Check(icq::HexStrToStr(icq::StrToHexStr(bytes)) == bytes);
      break;
    }
    default: {
      const std::string_view text = in.Rest();
      std::uint32_t value = 0;
      // Only text that parses is round-tripped, through IntToStr and back to the same value.
      if (icq::TryStrToInt(text, value)) Check(icq::StrToInt(icq::IntToStr(value)) == value);
      break;
    }
  }
  return 0;
}
