/*
 * Holds a read-only, capped, white-on-black log. Append turns CR LF and lone CR into LF, cuts each
 * overlong line and notes its size, then adds the text at the end. ClearLines empties the document
 * and sets noLines_, so the next Append writes into the empty first block instead of opening
 * another.
 */
#include "app/ui/log_view.h"

#include <QFont>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

namespace pelnor::ui {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(kMaxLines);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, Qt::white);
  setPalette(colours);
  QFont logFont = font();
  logFont.setPixelSize(16);
  setFont(logFont);
}

void LogView::Append(const QString& line) {
  QString text = line;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& part : lines) {
    // Parts at or under the limit stay as they are; a 2500-character part becomes its first 2000
    // characters plus the note naming 2000 of 2500.
    if (part.size() <= kMaxLineChars) continue;
    const qsizetype size = part.size();
    part.truncate(kMaxLineChars);
    part += QStringLiteral(" … [строка обрезана: показано %1 из %2 символов]")
                .arg(kMaxLineChars)
                .arg(size);
  }
  text = lines.join(QLatin1Char('\n'));

  QScrollBar* bar = verticalScrollBar();
  // Taken before inserting, since insertion raises the maximum; only a view already at the bottom
  // is kept there.
  const bool following = bar->value() == bar->maximum();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // QPlainTextEdit::appendPlainText would drop an empty first line; this keeps it.
  if (!noLines_) cursor.insertBlock();
  cursor.insertText(text);
  noLines_ = false;
  if (following) bar->setValue(bar->maximum());
}

void LogView::ClearLines() {
  clear();
  noLines_ = true;
}

}  // namespace pelnor::ui
