/*
 * Serves the stored lines to views as a flat list with no children.
 */
#include "app/ui/lines_model.h"

#include "app/ui/qt_text.h"

namespace pelnor::ui {

int LinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
  // Rows past the end and any role but display yield an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  return ToQt(lines_[static_cast<size_t>(index.row())]);
}

}  // namespace pelnor::ui
