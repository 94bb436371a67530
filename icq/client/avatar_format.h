#pragma once
// Picture formats of avatars, told from their first bytes, and the file
// extensions that go with them.

#include <array>
#include <cstdint>
#include <string_view>

namespace icq {

enum TAvatarFormat : std::uint8_t { afPng, afGif, afJpeg, afBmp, afXml, afUnknown };

inline constexpr std::array<std::string_view, 6> AvatarExts = {".png", ".gif", ".jpg",
                                                               ".bmp", ".xml", ""};

// afUnknown for anything not recognised, an empty picture included.
TAvatarFormat AvatarFormatOf(std::string_view picture);

}  // namespace icq
