#pragma once
// The MD5 message digest (RFC 1321), for the MD5 login and avatar hashes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icq {

using MD5Digest = std::array<std::uint8_t, 16>;

struct MD5Context {
  std::array<std::uint32_t, 4> State{};
  std::uint64_t Count = 0;  // bytes hashed so far
  std::array<std::uint8_t, 64> Buffer{};
};

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* bytes, std::size_t count);
// Writes the digest; the context must be initialised again before reuse.
void MD5Final(MD5Context& context, MD5Digest& digest);

MD5Digest MD5String(std::string_view text);
// Digest of a file's content; a file that cannot be read gives the digest of no input.
MD5Digest MD5File(const std::string& path);
// 32 lowercase hexadecimal digits.
std::string MD5Print(const MD5Digest& digest);
bool MD5Match(const MD5Digest& a, const MD5Digest& b);

}  // namespace icq
