#pragma once
// Opens the real windows in a temporary working directory, answers their dialogs
// and records their error boxes.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ui/editor_window.h"
#include "app/ui/main_window.h"
#include "app/ui/operator_dialogs.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace pelnor::ui::testing {

// A control of the windows' layout tables: its object name, the text it shows
// and the object it sits in.
struct ControlRow {
  const char* name;
  QString text;
  const char* parent;
};

// Checks each control's text (caption, title or content) and its parent.
inline void ExpectControls(const QObject* root, const std::vector<ControlRow>& rows) {
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* object = root->findChild<QObject*>(QString::fromLatin1(row.name));
    ASSERT_NE(object, nullptr);
    QString text;
    if (const auto* edit = qobject_cast<const QLineEdit*>(object)) text = edit->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) text = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(object)) text = label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(object)) text = group->title();
    if (const auto* action = qobject_cast<const QAction*>(object)) text = action->text();
    EXPECT_EQ(text, row.text);
    ASSERT_NE(object->parent(), nullptr);
    EXPECT_EQ(object->parent()->objectName(), QString::fromLatin1(row.parent));
  }
}

class RecordingDialogs final : public OperatorDialogs {
 public:
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }
  std::optional<QString> ChooseOpenFile(QWidget*, const FileKind& kind) override {
    return Answer(kind);
  }
  std::optional<QString> ChooseSaveFile(QWidget*, const FileKind& kind) override {
    return Answer(kind);
  }
  bool Confirm(QWidget*, const QString& question, const QString&, const QString&) override {
    questions.push_back(question);
    return confirm;
  }
  int Choose(QWidget*, const QString& question, const QStringList& offered) override {
    questions.push_back(question);
    choicesOffered.push_back(offered);
    const QString answer = choices.isEmpty() ? QString() : choices.takeFirst();
    const qsizetype at = offered.indexOf(answer);
    return static_cast<int>(at < 0 ? offered.size() - 1 : at);
  }
  void SuggestFolder(const FileKind& kind, const QString& folder) override {
    suggestedFolders.push_back(QString::fromLatin1(kind.filter) + QLatin1Char(' ') + folder);
  }
  // "filter folder" for each folder the windows proposed.
  QStringList suggestedFolders;

  QStringList errors;
  // The questions asked, and the answer given to each.
  QStringList questions;
  bool confirm = true;
  // The answers offered by each question with several, and the next ones to
  // choose, by their text; none left (or one not offered) chooses the last,
  // as Esc does.
  std::vector<QStringList> choicesOffered;
  QStringList choices;
  // The next file dialogs' answers, in order; an empty one, or none left, cancels.
  QStringList answers;
  std::vector<QString> filtersAsked;
  std::vector<QString> suffixesAsked;

 private:
  std::optional<QString> Answer(const FileKind& kind) {
    filtersAsked.push_back(QString::fromLatin1(kind.filter));
    suffixesAsked.push_back(QString::fromLatin1(kind.defaultSuffix));
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }
};

// Lines joined by CR LF as the brain file holds them; texts given in UTF-8 are
// stored in the system's code page, converted by the tests' own helper.
std::string Win1251(const char* utf8);
QByteArray BrainBytes(const std::vector<std::string>& lines);

// Sets HOME, XDG_DATA_HOME and XDG_DATA_DIRS for as long as it lives: a home
// and a system data folder of the test's own, empty, so that windows started
// without a brain in the working folder never touch the user's.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  QString Home() const { return home_.path(); }
  // The folder the program's sample brain is looked for in: XDG_DATA_DIRS's one
  // folder.
  QString Share() const { return share_.path(); }

 private:
  QTemporaryDir home_, share_;
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString Path(const QString& name) const { return dir_.filePath(name); }
  void WriteFile(const QString& name, const QByteArray& bytes) const;
  QByteArray ReadFile(const QString& name) const;
  void WriteDefaultBrain(const std::vector<std::string>& lines) const {
    WriteFile(QString::fromLatin1(kDefaultBrainFile), BrainBytes(lines));
  }

  // Creates frmMain (which loads the default brain) and then Form1, as the program
  // does; replaces the windows of an earlier call.
  void Open(pelnor::DriverOptions driver = {});

  template <class W>
  W* Child(const char* name) const {
    auto* widget = window_->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Text(const char* edit) const { return Child<QLineEdit>(edit)->text(); }
  QString Caption(const char* label) const { return Child<QLabel>(label)->text(); }
  void Click(const char* button) const;
  // Types into an edit line key by key (any script) and, if asked, presses Enter.
  static void TypeInto(QWidget* edit, const QString& text);
  // Replaces an edit line's text as the operator would.
  void SetEdit(const char* name, const QString& text) const {
    auto* edit = Child<QLineEdit>(name);
    edit->clear();
    TypeInto(edit, text);
  }
  void Chat(const QString& text) const;
  QStringList Log() const;
  // The log with the time before a line of the bot's own shown as "@ ".
  QStringList MarkedLog() const;
  std::vector<std::string> Brain() const { return window_->bot().brain().Lines(); }

  RecordingDialogs dialogs_;
  std::unique_ptr<TfrmMain> window_;
  std::unique_ptr<TForm1> editor_;
  std::optional<TestHome> home_;

 private:
  QTemporaryDir dir_;
  QString oldDir_;
};

}  // namespace pelnor::ui::testing
