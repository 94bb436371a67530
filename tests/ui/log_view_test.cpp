#include "app/ui/log_view.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace pelnor::ui::testing {
namespace {

QString FirstLine(const LogView& log) {
  return log.document()->firstBlock().text();
}

QString LastLine(const LogView& log) {
  return log.document()->lastBlock().text();
}

TEST(LogViewTest, KeepsTheLastLinesWhenManyMoreArrive) {
  LogView log;
  log.ClearLines();
  const int total = LogView::kMaxLines + 1500;
  for (int i = 0; i < total; ++i) log.Append(QString::number(i));
  EXPECT_EQ(log.document()->blockCount(), LogView::kMaxLines);
  EXPECT_EQ(FirstLine(log), QString::number(total - LogView::kMaxLines));
  EXPECT_EQ(LastLine(log), QString::number(total - 1));

  // A line with line breaks of its own is several lines of the log.
  log.Append(QStringLiteral("a\nb\r\nc"));
  EXPECT_EQ(log.document()->blockCount(), LogView::kMaxLines);
  EXPECT_EQ(FirstLine(log), QString::number(total - LogView::kMaxLines + 3));
  EXPECT_EQ(LastLine(log), QStringLiteral("c"));
}

// A stranger's long line without spaces would take seconds to lay out: it is
// shown cut, with its size, and a line up to the cut stays whole.
TEST(LogViewTest, ALongLineIsShownCutWithItsSize) {
  LogView log;
  log.ClearLines();
  log.Append(QString(2000, QLatin1Char('x')));
  log.Append(QString(65536, QLatin1Char('y')) + QStringLiteral("\nend"));
  ASSERT_EQ(log.document()->blockCount(), 3);
  EXPECT_EQ(FirstLine(log), QString(2000, QLatin1Char('x')));
  EXPECT_EQ(log.document()->findBlockByNumber(1).text(),
            QString(2000, QLatin1Char('y')) +
                QStringLiteral(" … [строка обрезана: показано 2000 из 65536 символов]"));
  EXPECT_EQ(LastLine(log), QStringLiteral("end"));
}

}  // namespace
}  // namespace pelnor::ui::testing
