#pragma once
// Base64 (RFC 4648 alphabet, "=" padding), used for proxy credentials.

#include <string>
#include <string_view>

namespace icq {

std::string EncodeBase64(std::string_view bytes);

// A text whose length is not a multiple of 4 gives an empty result. Characters
// outside the alphabet count as 0; the "=" padding at the end shortens the result
// by one byte each, as the encoder intended.
std::string DecodeBase64(std::string_view text);

}  // namespace icq
