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

}  // namespace
}  // namespace pelnor::ui::testing
