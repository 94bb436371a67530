/*
 * Checks the Base64 encoder and decoder three ways: against fixed vectors, by round-tripping every
 * byte value, and by what decoding returns for malformed text, where it gives a result rather than
 * failing.
 */
#include "icq/codec/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icq::DecodeBase64;
using icq::EncodeBase64;
using std::string_literals::operator""s;

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"user:pass", "dXNlcjpwYXNz"},
      {"\xff\xfe\x00"s, "//4A"},
  };
  // Each pair is checked in both directions; the decode message prints the encoded text, because
  // the plain side may hold bytes that do not print.
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain) << encoded;
  }
}

TEST(Base64, EveryByteRoundTripsAndOutputIsWholeGroups) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Lengths 0, 37, 74, ..., 222 cover remainders 0, 1 and 2 modulo 3, so every padding form is
  // tried; 259 exceeds 256 and ends the loop.
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    const std::string encoded = EncodeBase64(all.substr(0, len));
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(DecodeBase64(encoded), all.substr(0, len));
  }
}

TEST(Base64, DecodingToleratesBadInput) {
  EXPECT_EQ(DecodeBase64("Zg="), "");  // not whole groups
  EXPECT_EQ(DecodeBase64("Zm9vY"), "");
  EXPECT_EQ(DecodeBase64("!!!!"), "\0\0\0"s);  // outside the alphabet counts as 0
  EXPECT_EQ(DecodeBase64("Zm=v"), "f`/");      // "=" inside a text is just a 0
  EXPECT_EQ(DecodeBase64("===="), "\0"s);
}

}  // namespace
