// The operator's group and the explanation line: they start off, and showing
// the line moves none of the window's controls.
#include <QCheckBox>
#include <QSpinBox>

#include <algorithm>
#include <map>
#include <vector>

#include "app/bot/driver_icq_client.h"
#include "app/ui/qt_text.h"
#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

// Every named control's place in the window.
std::map<QString, QRect> Places(QWidget* window) {
  // Keys each control by object name, in the window's coordinates, skipping unnamed widgets, Qt's
  // own "qt_" ones and any widget whose top-level window is another one; a name found twice keeps
  // the last place seen.
  std::map<QString, QRect> places;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_")) ||
        w->window() != window)
      continue;
    // Mapping to the window's origin means a control carried along by a moving parent counts as
    // moved too.
    places[w->objectName()] = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
  }
  return places;
}

class OperatorWindowTest : public WindowTest {
 protected:
  // Open has already shown the window; this waits until it is exposed so that places are read from
  // a laid-out window.
  void Show() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // Every control but `moving` is where it was.
  void ExpectSamePlaces(const std::map<QString, QRect>& before,
                        const std::vector<const char*>& moving) const {
    // A control present before but gone now makes at() throw, which fails the test.
    const std::map<QString, QRect> now = Places(window_.get());
    for (const auto& [name, place] : before) {
      // Controls listed in `moving` are matched by exact name and skipped.
      if (std::any_of(moving.begin(), moving.end(),
                      [&](const char* m) { return name == QString::fromLatin1(m); }))
        continue;
      EXPECT_EQ(now.at(name), place) << name.toStdString();
    }
  }
  // Measures one control the same way Places does, so its rectangles compare directly with a
  // snapshot's.
  QRect Place(const char* name) const {
    auto* w = Child<QWidget>(name);
    return {w->mapTo(window_.get(), QPoint(0, 0)), w->size()};
  }
};

TEST_F(OperatorWindowTest, EverythingStartsOffAndTheGroupSitsUnderTheAccount) {
  Open();
  Show();
  EXPECT_FALSE(Child<QCheckBox>("CheckExplain")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>("CheckSenderForm")->isChecked());
  EXPECT_EQ(Text("EditMissed"), QString());
  EXPECT_EQ(Child<QSpinBox>("SpinRepliesPerMinute")->value(), 0);
  EXPECT_EQ(Child<QSpinBox>("SpinLoopGuard")->value(), 0);
  // The driver's options must equal default-constructed OperatorOptions, not just match the
  // controls.
  EXPECT_EQ(window_->driver().Operator(), pelnor::OperatorOptions{});
  EXPECT_FALSE(Child<QWidget>("EditExplain")->isVisible());

  const QRect account = Place("GroupBox2");
  const QRect group = Place("GroupBoxOperator");
  // QRect::bottom() is the last row inside the rectangle, so the group may start on the account
  // box's last row but not above it.
  EXPECT_GE(group.top(), account.bottom());
  EXPECT_EQ(group.left(), account.left());
  EXPECT_LE(group.right(), account.right());
  EXPECT_FALSE(group.intersects(Place("GroupBox3")));
  EXPECT_LE(group.bottom(), Place("PageControl1").bottom());
}

TEST_F(OperatorWindowTest, TheExplanationLineMovesNoControlAndSaysWhy) {
  // Three questions that all begin "hi" give the explanation a chosen line followed by two others.
  WriteDefaultBrain({"Q hi", "A hello", "Q him", "A he", "Q high", "A hey"});
  Open();
  Show();
  // Chatting before the snapshot lets Label9 take its final width first, so it is not counted as
  // moved later.
  Chat(QStringLiteral("hi"));  // Label9's width follows its text
  QApplication::processEvents();
  const std::map<QString, QRect> before = Places(window_.get());
  const QSize size = window_->size();

  Child<QCheckBox>("CheckExplain")->setChecked(true);
  QApplication::processEvents();
  EXPECT_TRUE(window_->driver().Operator().explain);
  auto* line = Child<QLineEdit>("EditExplain");
  ASSERT_TRUE(line->isVisible());
  EXPECT_TRUE(line->isReadOnly());
  // Only the panel that holds the line and the line itself may differ from the snapshot.
  ExpectSamePlaces(before, {"Panel2", "EditExplain"});
  const QRect panel = Place("Panel2");
  const QRect training = Place("GroupBox1");
  const QRect explain = Place("EditExplain");
  // The panel keeps its top and the window keeps its width while growing taller, so the window
  // grows only downward.
  EXPECT_EQ(panel.top(), before.at(QStringLiteral("Panel2")).top());
  EXPECT_GT(explain.top(), training.bottom());
  EXPECT_TRUE(panel.contains(explain));
  EXPECT_EQ(window_->width(), size.width());
  EXPECT_GT(window_->height(), size.height());

  Chat(QStringLiteral("hi"));
  const QStringList exchange{QStringLiteral("hi"), QStringLiteral("Q hi"), QStringLiteral("hi"),
                             QStringLiteral("hello")};
  // Two chats give the four-line exchange twice.
  EXPECT_EQ(Log(), exchange + exchange);  // the log is as without the option
  EXPECT_EQ(line->text(), QStringLiteral("Почему: 46 «Q hi»; затем 35 «Q him», 33 «Q high»"));

  // Unchecking must restore the exact window size and every place, Panel2's included.
  Child<QCheckBox>("CheckExplain")->setChecked(false);
  QApplication::processEvents();
  EXPECT_FALSE(line->isVisible());
  EXPECT_EQ(window_->size(), size);
  ExpectSamePlaces(before, {"EditExplain"});
}

TEST_F(OperatorWindowTest, AMissedFileThatCannotBeWrittenIsSaidAndDropped) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  Child<QSpinBox>("SpinRepliesPerMinute")->setValue(5);
  SetEdit("EditMissed", Path(QStringLiteral("нет/такой/папки.txt")));
  // SetEdit only types keys, so the signal the window waits for is emitted by hand.
  Q_EMIT Child<QLineEdit>("EditMissed")->editingFinished();
  ASSERT_EQ(dialogs_.errors.size(), 1) << dialogs_.errors.join(QStringLiteral("|")).toStdString();
  EXPECT_TRUE(dialogs_.errors[0].startsWith(QStringLiteral("Не удаётся записать файл «")))
      << dialogs_.errors[0].toStdString();
  EXPECT_EQ(Text("EditMissed"), QString());
  // The rejected path is cleared from the edit and never reaches the driver, while the rate typed
  // earlier stays.
  EXPECT_EQ(window_->driver().Operator().missedPath, "");
  EXPECT_EQ(window_->driver().Operator().limits.repliesPerMinute, 5);

  SetEdit("EditMissed", Path(QStringLiteral("missed.txt")));
  Q_EMIT Child<QLineEdit>("EditMissed")->editingFinished();
  // A writable path adds no error, and the file exists before any question has been recorded.
  EXPECT_EQ(dialogs_.errors.size(), 1);
  EXPECT_EQ(window_->driver().Operator().missedThreshold, 30);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("missed.txt"))));
}

// A mistyped path must not stop the recording that works.
TEST_F(OperatorWindowTest, AMistypedMissedFileKeepsTheFileInUse) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  const QString working = Path(QStringLiteral("missed.txt"));
  SetEdit("EditMissed", working);
  Q_EMIT Child<QLineEdit>("EditMissed")->editingFinished();
  ASSERT_TRUE(dialogs_.errors.isEmpty());

  const QString mistyped = Path(QStringLiteral("нет/missed.txt"));
  SetEdit("EditMissed", mistyped);
  Q_EMIT Child<QLineEdit>("EditMissed")->editingFinished();
  ASSERT_EQ(dialogs_.errors.size(), 1);
  EXPECT_EQ(dialogs_.errors[0], QStringLiteral("Не удаётся записать файл «") + mistyped +
                                    QStringLiteral("»\nНеотвеченные вопросы по-прежнему пишутся в ") +
                                    working);
  // The edit goes back to the path in use, and the driver keeps that path in NativePath form.
  EXPECT_EQ(Text("EditMissed"), working);
  EXPECT_EQ(window_->driver().Operator().missedPath, pelnor::ui::NativePath(working));

  Chat(QStringLiteral("hi"));  // the window's chat records nothing; a message does
  // As the client hands a message over.
  auto& client = static_cast<pelnor::TicqDriverClient&>(window_->driver().Client()).Client();
  client.OnMessageRecv(nullptr, "xyz", "123");
  // Flushing before reading puts the recorded message in the file.
  window_->driver().FlushMissed();
  EXPECT_TRUE(ReadFile(QStringLiteral("missed.txt")).endsWith("\r\nxyz\r\n"));
}

}  // namespace
}  // namespace pelnor::ui::testing
