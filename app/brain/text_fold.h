#pragma once
// The code page's case folding as a table, for loops that fold every byte.

#include <array>

namespace pelnor {

using FoldTable = std::array<unsigned char, 256>;

// icq::codepage::foldCase of every byte.
const FoldTable& Fold();

}  // namespace pelnor
