#pragma once
// Whole decimal numbers read from text the system does not write itself: the
// settings file, the command line, a sender's UIN. Each caller keeps its own
// range and its own error text; the reading is one.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelnor {

// Decimal digits, an optional leading '-' and nothing else (no blanks, no
// '+', no hexadecimal), from `low` to `high`. Nothing for any other text and
// for a number out of range, however many digits it has.
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t low,
                                         std::int64_t high);

}  // namespace pelnor
