/*
 * Builds once, on first call, a 256-entry table giving the code page's case-folded form of every
 * byte.
 */
#include "app/brain/text_fold.h"

#include "icq/codec/codepage.h"

namespace pelnor {

const FoldTable& Fold() {
  static const FoldTable table = [] {
    FoldTable t{};
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = icq::codepage::foldCase(static_cast<unsigned char>(i));
    return t;
  }();
  return table;
}

}  // namespace pelnor
