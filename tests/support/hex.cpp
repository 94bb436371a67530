/*
 * Turns bytes into blank-separated lowercase hex pairs and back, reporting bad input as a
 * non-fatal test failure that still returns the bytes decoded so far.
 */
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cctype>

namespace pelnor::testing {

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    // The high nibble goes first, so the byte 0x2a gives '2' then 'a'.
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      ADD_FAILURE() << "not a hex digit in \"" << hex << "\"";
      return out;
    }
    // A digit waits in high until its partner arrives, so "a1" makes the single byte 0xa1.
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits in \"" << hex << "\"";
  return out;
}

}  // namespace pelnor::testing
