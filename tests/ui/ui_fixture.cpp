/*
 * Implements the window-test fixture. SetUp moves into a temporary folder and installs a TestHome.
 * Open builds the main window and then the editor, both answering through the same recording
 * dialogs. TearDown destroys the editor, then the main window, then the home, and finally restores
 * the working folder. The helpers type into edit lines key by key and read the log back line by
 * line.
 */
#include "ui_fixture.h"

#include <QPlainTextEdit>
#include <QRegularExpression>

#include "support/oscar_text.h"

namespace pelnor::ui::testing {

std::string Win1251(const char* utf8) {
  return pelnor::testing::oscar::Utf8ToCp1251(utf8);
}

QByteArray BrainBytes(const std::vector<std::string>& lines) {
  QByteArray bytes;
  // Every line, the last included, ends in CR LF; an empty list gives empty bytes.
  for (const auto& line : lines) bytes += QByteArray::fromStdString(line) + "\r\n";
  return bytes;
}

TestHome::TestHome() {
  // The old value, or its absence, is saved before each change so that the destructor can undo it;
  // a null value unsets the variable.
  const auto set = [this](const char* name, const QByteArray& value) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt);
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  };
  set("HOME", QFile::encodeName(home_.path()));
  set("XDG_DATA_HOME", QByteArray());
  set("XDG_DATA_DIRS", QFile::encodeName(share_.path()));
}

TestHome::~TestHome() {
  // Restoring in reverse order means that a name set twice ends with the value it had first.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      qputenv(it->first.constData(), *it->second);
    } else {
      qunsetenv(it->first.constData());
    }
  }
}

void WindowTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  oldDir_ = QDir::currentPath();
  // Relative paths resolve in the test's own folder from here until TearDown.
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  home_.emplace();
}

void WindowTest::TearDown() {
  // The editor was built with window_ and is destroyed first, and the working folder is restored
  // only after both windows are gone.
  editor_.reset();
  window_.reset();
  home_.reset();
  QDir::setCurrent(oldDir_);
}

void WindowTest::WriteFile(const QString& name, const QByteArray& bytes) const {
  QFile file(Path(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray WindowTest::ReadFile(const QString& name) const {
  QFile file(Path(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

void WindowTest::Open(pelnor::DriverOptions driver) {
  // Windows from an earlier call are destroyed, editor first, before the new ones are built.
  editor_.reset();
  window_.reset();
  window_ = std::make_unique<TfrmMain>(dialogs_, nullptr, driver);
  editor_ = std::make_unique<TForm1>(dialogs_, window_.get());
  window_->SetEditor(editor_.get());
  window_->show();
}

void WindowTest::Click(const char* button) const {
  QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
}

void WindowTest::TypeInto(QWidget* edit, const QString& text) {
  for (const QChar c : text) {
    // Sending each character as text with Key_unknown lets any script be typed.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

void WindowTest::Chat(const QString& text) const {
  auto* eOut = Child<QLineEdit>("eOut");
  // Clearing first keeps earlier text from being sent along with the new text.
  eOut->clear();
  TypeInto(eOut, text);
  QTest::keyClick(eOut, Qt::Key_Return);
}

QStringList WindowTest::Log() const {
  // An empty log gives a list with one empty string.
  return Child<QPlainTextEdit>("OutWin")->toPlainText().split(QLatin1Char('\n'));
}

QStringList WindowTest::MarkedLog() const {
  // Matches two digits, dot, two digits, dot, four digits, a space, three colon-separated pairs of
  // digits and a space, only at the start of a line.
  static const QRegularExpression stamp(
      QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d "));
  QStringList lines = Log();
  for (QString& line : lines) line.replace(stamp, QStringLiteral("@ "));
  return lines;
}

}  // namespace pelnor::ui::testing
