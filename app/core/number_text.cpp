/*
 * Gives the one strict decimal reader that callers bound with their own range.
 */
#include "app/core/number_text.h"

#include <charconv>

namespace pelnor {

std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t low,
                                         std::int64_t high) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as "12a", and from_chars reports a value too large
  // for int64 through ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace pelnor
