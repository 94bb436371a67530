/*
 * Checks the MD5 helpers against known digests, against digests built from split updates, and on
 * files read from disk. A missing file gives the same digest as empty input.
 */
#include "icq/codec/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace icq {
namespace {

// Concatenates the text times times; zero or a negative count gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(MD5, Rfc1321TestSuite) {
  const struct {
    std::string input;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // MD5Print turns the digest into lowercase hex for the comparison.
  for (const auto& c : suite) EXPECT_EQ(MD5Print(MD5String(c.input)), c.digest) << c.input;
}

TEST(MD5, PiecewiseUpdatesMatchOneUpdate) {
  // Splits across the 64-byte block and the 56-byte padding boundary.
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>(i * 7);
  // The splits fall on each side of the 55/56-byte padding boundary and the 64-byte block, and one
  // lands past the first block.
  for (std::size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 199u}) {
    MD5Context context;
    MD5Init(context);
    MD5Update(context, text.data(), split);
    MD5Update(context, text.data() + split, text.size() - split);
    MD5Digest digest;
    MD5Final(context, digest);
    // The digest of two updates must equal the digest of one update over the whole text.
    EXPECT_TRUE(MD5Match(digest, MD5String(text))) << split;
  }
}

TEST(MD5, FileDigestAndMissingFile) {
  const pelnor::testing::TempDir dir;
  const std::string path = dir.File("digest.bin");
  pelnor::testing::WriteBytes(path, "message digest");
  EXPECT_EQ(MD5Print(MD5File(path)), "f96b697d7cb7938d525a2f31aaf161d0");
  std::remove(path.c_str());
  // After removal the file digest equals the empty-input digest from the suite, not an error.
  EXPECT_EQ(MD5Print(MD5File(path)), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace icq
