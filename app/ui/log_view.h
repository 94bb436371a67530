#pragma once
// The log `OutWin`: append only, one entry per line, white on black. It keeps the
// last kMaxLines lines, so a bot that runs for weeks does not grow without bound,
// and shows at most kMaxLineChars characters of a line, with its size after
// them: laying out a stranger's long line without spaces would otherwise hold
// up the main thread, which also answers. Long words wrap anywhere.

#include <QPlainTextEdit>

namespace pelnor::ui {

class LogView final : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 5000;
  static constexpr int kMaxLineChars = 2000;

  explicit LogView(QWidget* parent = nullptr);

  // A line may itself hold line breaks (CR, LF or CR LF); each starts a new line.
  // Past kMaxLines, the oldest lines are dropped from the top; a line longer
  // than kMaxLineChars is cut, and says how long it was.
  void Append(const QString& line);
  // No lines at all: the next line appended becomes the first.
  void ClearLines();

 private:
  // A fresh log holds one empty line, which stays above whatever is appended
  // unless the log is cleared first.
  bool noLines_ = false;
};

}  // namespace pelnor::ui
