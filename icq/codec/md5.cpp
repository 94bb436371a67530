/*
 * Computes MD5 digests incrementally. MD5Init sets the chaining state, and MD5Update buffers input
 * and feeds each complete 64-byte block to Transform. MD5Final appends the padding and bit length
 * through MD5Update, then reads the state out as 16 bytes. MD5String and MD5File wrap that Init,
 * Update, Final sequence for a string or for a file read in 64 KiB chunks; MD5Print renders a
 * digest in hexadecimal and MD5Match compares two. The context is the only state carried between
 * calls, and Count modulo 64 tells how many bytes wait in Buffer.
 */
#include "icq/codec/md5.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace icq {

namespace {

// Sine-derived additive constants of the 64 steps: floor(2^32 * |sin(i + 1)|).
const std::array<std::uint32_t, 64>& StepConstants() {
  // Built once, on the first call, and shared by every later Transform.
  static const auto table = [] {
    std::array<std::uint32_t, 64> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<std::uint32_t>(
          std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
    return t;
  }();
  return table;
}

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

std::uint32_t RotateLeft(std::uint32_t x, int n) {
  // n comes only from kShifts (4 to 23), so neither shift reaches 32 bits.
  return (x << n) | (x >> (32 - n));
}

void Transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
  std::uint32_t m[16];
  // Message words are assembled little-endian byte by byte, so the result does not depend on the
  // host's byte order.
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = block + 4 * i;
    m[i] = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  const auto& k = StepConstants();
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f = 0;
    int g = 0;
    // Each 16-step round has its own mixing function and its own order of message words; for i =
    // 17 in round 1, g = (85 + 1) % 16 = 6.
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    const std::uint32_t next =
        b + RotateLeft(a + f + k[static_cast<std::size_t>(i)] + m[g], kShifts[round][i % 4]);
    // The registers rotate one place per step, and the new b carries the step's result.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the chaining state rather than stored over it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(MD5Context& context) {
  context.State = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  context.Count = 0;
  context.Buffer.fill(0);
}

void MD5Update(MD5Context& context, const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // Bytes left in Buffer by earlier calls; Count is advanced before any copy so it always totals
  // all input.
  std::size_t used = static_cast<std::size_t>(context.Count % 64);
  context.Count += count;
  if (used != 0) {
    // Tops up a partial buffer first: with 60 bytes buffered and 10 new, 4 complete the block and
    // the other 6 go on below.
    const std::size_t take = std::min(count, 64 - used);
    std::memcpy(context.Buffer.data() + used, in, take);
    used += take;
    in += take;
    count -= take;
    if (used < 64) return;
    Transform(context.State, context.Buffer.data());
  }
  // Full blocks are hashed straight from the caller's memory; only a tail under 64 bytes is copied
  // into Buffer.
  for (; count >= 64; count -= 64, in += 64) Transform(context.State, in);
  if (count != 0) std::memcpy(context.Buffer.data(), in, count);
}

void MD5Final(MD5Context& context, MD5Digest& digest) {
  // The bit length is taken before padding, since the padding calls raise Count.
  const std::uint64_t bits = context.Count * 8;
  std::uint8_t padding[72] = {0x80};
  const std::size_t used = static_cast<std::size_t>(context.Count % 64);
  // Pads until 8 bytes short of a block boundary: 3 bytes used gives 53, and 60 used gives 60,
  // spilling into a second block. The largest pad is 64, within the 72-byte array.
  const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
  MD5Update(context, padding, padLength);
  std::uint8_t length[8];
  // The length goes in least significant byte first, as do the state words below.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  MD5Update(context, length, sizeof length);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(context.State[i] >> (8 * j));
  // Wiping the context drops the state, so it must pass through MD5Init again before reuse.
  context = MD5Context{};
}

MD5Digest MD5String(std::string_view text) {
  MD5Context context;
  MD5Init(context);
  MD5Update(context, text.data(), text.size());
  MD5Digest digest;
  MD5Final(context, digest);
  return digest;
}

MD5Digest MD5File(const std::string& path) {
  MD5Context context;
  MD5Init(context);
  std::ifstream file(path, std::ios::binary);
  char chunk[65536];
  // Reading stops at end of file or on error. A partial last chunk is still hashed through gcount,
  // and a file that fails to open adds nothing.
  while (file) {
    file.read(chunk, sizeof chunk);
    if (file.gcount() > 0) MD5Update(context, chunk, static_cast<std::size_t>(file.gcount()));
  }
  MD5Digest digest;
  MD5Final(context, digest);
  return digest;
}

std::string MD5Print(const MD5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    // High nibble first, so byte 0x0a prints as 0a.
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

bool MD5Match(const MD5Digest& a, const MD5Digest& b) {
  return a == b;
}

}  // namespace icq
