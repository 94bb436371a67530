#pragma once
// The editor's lines as a list model: texts are converted only when a row is drawn,
// so a brain of a million lines opens and redraws at once.

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace pelnor::ui {

class LinesModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const std::vector<std::string>& Lines() const { return lines_; }
  // Changes the lines in place and tells the views.
  template <class Change>
  void Edit(Change&& change) {
    beginResetModel();
    struct EndReset {
      LinesModel* model;
      ~EndReset() { model->endResetModel(); }
    } end{this};
    change(lines_);
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace pelnor::ui
