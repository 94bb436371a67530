/*
 * Tells an avatar picture's format from its first bytes. AvatarFormatOf tries each signature in
 * turn through HasSignature.
 */
#include "icq/client/avatar_format.h"

namespace icq {
namespace {

// Whether `picture` holds `signature` at `offset`, letters compared in the
// case of the signature.
bool HasSignature(std::string_view picture, std::size_t offset, std::string_view signature,
                  bool upper) {
  if (picture.size() < offset + signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    char c = picture[offset + i];
    // Only ASCII letters are folded. Other bytes, including those above 0x7F, are compared as they
    // are.
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != signature[i]) return false;
  }
  return true;
}

}  // namespace

TAvatarFormat AvatarFormatOf(std::string_view picture) {
  if (HasSignature(picture, 0, "\xFF\xD8\xFF", true)) return afJpeg;
  if (HasSignature(picture, 0, "GIF8", true)) return afGif;
  // This signature starts at the second byte, so the first byte is never checked.
  if (HasSignature(picture, 1, "PNG", true)) return afPng;
  if (HasSignature(picture, 0, "BM", true)) return afBmp;
  if (HasSignature(picture, 0, "<?xml", false)) return afXml;
  return afUnknown;
}

}  // namespace icq
