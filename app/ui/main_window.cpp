#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <chrono>

#include "app/brain/brain.h"
#include "app/core/start_brain.h"
#include "app/core/bot_error.h"
#include "app/core/file_io.h"
#include "app/core/log_line.h"
#include "app/ui/editor_window.h"
#include "app/ui/guarded.h"
#include "app/ui/log_view.h"
#include "app/ui/operator_dialogs.h"
#include "app/ui/qt_text.h"
#include "icq/codec/codepage.h"

namespace pelnor::ui {

TfrmMain::TfrmMain(OperatorDialogs& dialogs, QWidget* parent, pelnor::DriverOptions driver)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
  BuildLayout();
  bot_ = std::make_unique<pelnor::ChatPresenter>(*this);
  // The settings page as it stands at each connect.
  driver_ = std::make_unique<pelnor::ProductDriver>(
      bot_->inUse(), *this, [this] { return ReadSettingsPage(); }, driver);
  Connect();
  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::Connect() {
  connect(Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
  connect(eOut, &QLineEdit::returnPressed, this, &TfrmMain::eOutKeyPress);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmMain::PageControl1Change);
  connect(training_.fixAnswer, &QPushButton::clicked, this, &TfrmMain::Button2Click);
  connect(training_.deleteQuestion, &QPushButton::clicked, this, &TfrmMain::Button3Click);
  connect(training_.addAnswer, &QPushButton::clicked, this, &TfrmMain::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TfrmMain::Button5Click);
  connect(training_.addQuestion, &QPushButton::clicked, this, &TfrmMain::Button6Click);
  connect(training_.deleteAnswer, &QPushButton::clicked, this, &TfrmMain::Button7Click);
  connect(Button8, &QPushButton::clicked, this, &TfrmMain::Button8Click);
  connect(Button9, &QPushButton::clicked, this, &TfrmMain::Button9Click);
  connect(Button10, &QPushButton::clicked, this, &TfrmMain::Button10Click);
  connect(Button11, &QPushButton::clicked, this, &TfrmMain::Button11Click);
  const OperatorBox& o = operatorBox_;
  for (QCheckBox* box : {o.explain, o.senderForm})
    connect(box, &QCheckBox::toggled, this, &TfrmMain::OperatorChanged);
  for (QSpinBox* spin : {o.threshold, o.repliesPerMinute, o.loopGuard, o.loopPause})
    connect(spin, &QSpinBox::valueChanged, this, &TfrmMain::OperatorChanged);
  connect(o.missedFile, &QLineEdit::editingFinished, this, &TfrmMain::OperatorChanged);
}

void TfrmMain::OperatorChanged() {
  pelnor::OperatorOptions options = operatorBox_.Read();
  try {
    driver_->SetOperatorOptions(options);
  } catch (const pelnor::BotError& e) {
    // The new file cannot be written: everything else applies, and the file in
    // use goes on, its path back in the field.
    const std::string working = driver_->Operator().missedPath;
    const QString workingName = QFile::decodeName(QByteArray::fromStdString(working));
    dialogs_.ShowError(
        this, ToQt(e.what()) + QLatin1Char('\n') +
                  (working.empty()
                       ? QStringLiteral("Неотвеченные вопросы не записываются.")
                       : QStringLiteral("Неотвеченные вопросы по-прежнему пишутся в ") + workingName));
    options.missedPath = working;
    if (working.empty()) options.missedThreshold = 0;
    operatorBox_.Write(options);
    Guarded([&] { driver_->SetOperatorOptions(options); });
  }
  // The input line's exchanges explain as the network's do.
  bot_->SetExplain(driver_->Operator().explain);
  ShowExplainLine(options.explain);
}

void TfrmMain::ShowExplainLine(bool shown) {
  if (shown == explainShown_) return;
  explainShown_ = shown;
  auto* Panel2 = EditExplain->parentWidget();
  const auto* grid = static_cast<const QGridLayout*>(Panel2->layout());
  const int extra = EditExplain->sizeHint().height() + grid->verticalSpacing();
  // Grown rather than squeezed: the page above keeps its height, so nothing of
  // the window moves. Growing comes before the taller panel and shrinking after
  // the shorter one, so that the window's minimum never stands in the way.
  const bool resizable = !isMaximized() && !isFullScreen();
  const int height = this->height() + (shown ? extra : -extra);
  if (shown && resizable) resize(width(), height);
  if (!shown) EditExplain->clear();
  EditExplain->setVisible(shown);
  Panel2->setFixedHeight(panelHeight_ + (shown ? extra : 0));
  layout()->activate();
  if (!shown && resizable) resize(width(), height);
}

template <class Handler>
void TfrmMain::Guarded(Handler&& handler) {
  RunGuarded(dialogs_, this, std::forward<Handler>(handler));
}

void TfrmMain::FormCreate() {
  // A brain that does not load is said once and the window opens with an empty
  // one, which says so in the log at every line instead of answering.
  const pelnor::StartBrain start =
      pelnor::FindStartBrain(pelnor::UserBrainPlaces(kDefaultBrainFile));
  if (start.path.empty()) {
    bot_->StartEmpty();
    dialogs_.ShowError(this, ToQt(start.note) +
                                 QStringLiteral(".\nЗагрузите мозги кнопкой «Мозги из текста»."));
    return;
  }
  bool loaded = false;
  Guarded([&] {
    bot_->Startup(start.path);
    loaded = true;
  });
  // Where the brain came from, only when it came: a refused one was said.
  if (loaded && !start.note.empty()) AppendOwnLog(start.note);
  // Training is saved where the brain came from.
  if (!start.folder.empty())
    dialogs_.SuggestFolder(kBrainFiles, QFile::decodeName(QByteArray::fromStdString(start.folder)));
}

void TfrmMain::FormClose() {
  // Logs off and stops the driver's timers, so no reconnect follows the close.
  // Selections run to completion on this thread, so none is running here. The
  // operator was asked about a changed brain before.
  driver_->Shutdown();
  bot_->brain().Clear();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!MayDropBrain(QStringLiteral("Мозги изменены и не сохранены. Сохранить их перед выходом?"))) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TfrmMain::MayDropBrain(const QString& question) {
  if (!bot_->brain().Changed()) return true;
  const int choice =
      dialogs_.Choose(this, question,
                      {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                       QStringLiteral("Отмена")});
  if (choice == 0) return SaveBrainAs();
  return choice == 1;
}

bool TfrmMain::SaveBrainAs() {
  const auto file = ChooseFileToWrite(dialogs_, this, kBrainFiles);
  if (!file) return false;
  bool saved = false;
  Guarded([&] {
    bot_->SaveBrain(NativePath(*file));
    saved = true;
  });
  return saved;
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* where = screen()) {
    move(where->availableGeometry().center() - rect().center());
  }
}

void TfrmMain::Button1Click() {
  // A field's error is shown here; anything else still must not escape to Qt.
  Guarded([this] { driver_->ToggleConnection(); });
}

void TfrmMain::eOutKeyPress() {
  Guarded([this] { bot_->LocalChat(FromQt(eOut->text())); });
}

void TfrmMain::PageControl1Change() {
  Guarded([this] { bot_->PageChanged(); });
}

void TfrmMain::Button2Click() {
  Guarded([this] { bot_->FixAnswer(); });
}

void TfrmMain::Button3Click() {
  Guarded([this] { bot_->DeleteQuestion(); });
}

void TfrmMain::Button4Click() {
  Guarded([this] { bot_->AddAnswer(); });
}

void TfrmMain::Button6Click() {
  Guarded([this] { bot_->AddQuestionAndAnswer(); });
}

void TfrmMain::Button7Click() {
  Guarded([this] { bot_->DeleteAnswer(); });
}

void TfrmMain::Button5Click() {
  if (!MayDropBrain(QStringLiteral(
          "Мозги изменены и не сохранены. Сохранить их перед загрузкой других?"))) {
    return;
  }
  const auto file = dialogs_.ChooseOpenFile(this, kBrainFiles);
  if (!file) return;
  // A text that cannot answer yet (missed questions, questions without their
  // answers) is marked in the editor; loaded only when the operator says so.
  const auto takeForEditing = [&](const std::string& reason) {
    return dialogs_.Confirm(
        this,
        QStringLiteral("Мозги «") + *file + QStringLiteral("»: ") + ToQt(reason) +
            QStringLiteral(": с такими мозгами бот никому не ответит.\nЗагрузить файл всё равно, "
                           "чтобы разметить вопросы и ответы в «Правка мозга»?"),
        QStringLiteral("Загрузить для правки"), QStringLiteral("Оставить прежние мозги"));
  };
  Guarded([&] { bot_->LoadBrain(NativePath(*file), takeForEditing); });
}

void TfrmMain::Button9Click() {
  SaveBrainAs();
}

void TfrmMain::Button8Click() {
  if (editor_ == nullptr) return;
  // Nothing changes the brain while the editor is shown: it is modal, and the
  // bot's answers leave the brain alone.
  editor_->SetLines(bot_->brain().Lines(), &bot_->brain().Lines());
  editor_->SetEncoding(bot_->brain().Encoding());
  editor_->SetLineEnds(bot_->brain().LineEnds());
  if (editor_->exec() == QDialog::Accepted) {
    Guarded([this] { bot_->ApplyEdit(editor_->Lines()); });
  }
}

void TfrmMain::Button10Click() {
  const auto file = ChooseFileToWrite(dialogs_, this, kSettingsFiles);
  if (!file) return;
  Guarded([&] { pelnor::SaveSettings(NativePath(*file), ReadSettingsPage()); });
}

void TfrmMain::Button11Click() {
  const auto file = dialogs_.ChooseOpenFile(this, kSettingsFiles);
  if (!file) return;
  Guarded([&] {
    pelnor::ConnectionSettings settings = ReadSettingsPage();
    const std::string path = NativePath(*file);
    if (!pelnor::LoadSettings(path, settings)) {
      throw pelnor::BotError(FromQt(QStringLiteral("Не удаётся прочитать файл настроек «")) +
                             icq::codepage::fromUtf8(path) + FromQt(QStringLiteral("»: ")) +
                             pelnor::OpenFailure(path));
    }
    WriteSettingsPage(settings);
  });
}

pelnor::ConnectionSettings TfrmMain::ReadSettingsPage() const {
  pelnor::ConnectionSettings s;
  s.name = FromQt(EditName->text());
  s.password = FromQt(EditPassword->text());
  s.uin = FromQt(EditUIN->text());
  s.icqPort = FromQt(EditICQPort->text());
  // A typed item counts in any case and with blanks around it; any other text
  // selects nothing (-1) and is kept for the check before a login to refuse.
  const QString typed = ComboBox1->currentText().trimmed();
  s.proxyIndex = ComboBox1->findText(typed, Qt::MatchFixedString);
  if (s.proxyIndex < 0 && !typed.isEmpty()) s.proxyTypeText = FromQt(ComboBox1->currentText());
  s.proxyHost = FromQt(EditPHost->text());
  s.proxyPort = FromQt(EditPPort->text());
  s.proxyUser = FromQt(EditPUser->text());
  s.proxyPass = FromQt(EditPPass->text());
  s.secured = CheckBox3->isChecked();
  s.server = FromQt(EditICQServer->text());
  return s;
}

void TfrmMain::WriteSettingsPage(const pelnor::ConnectionSettings& s) {
  EditName->setText(ToQt(s.name));
  EditPassword->setText(ToQt(s.password));
  EditUIN->setText(ToQt(s.uin));
  EditICQPort->setText(ToQt(s.icqPort));
  ComboBox1->setCurrentIndex(s.proxyIndex >= 0 && s.proxyIndex < ComboBox1->count() ? s.proxyIndex
                                                                                    : -1);
  EditPHost->setText(ToQt(s.proxyHost));
  EditPPort->setText(ToQt(s.proxyPort));
  EditPUser->setText(ToQt(s.proxyUser));
  EditPPass->setText(ToQt(s.proxyPass));
  CheckBox3->setChecked(s.secured);
  EditICQServer->setText(ToQt(s.server));
}

void TfrmMain::AppendOwnLog(const std::string& line) {
  AppendLog(pelnor::LogStamp(std::chrono::system_clock::now()) + line);
}

void TfrmMain::AppendLog(const std::string& line) {
  OutWin->Append(ToQt(pelnor::OneLogLine(line)));
}

void TfrmMain::ShowScore(int score) {
  Label9->setText(QString::number(score));
}

void TfrmMain::ShowLineCount(int32_t count) {
  Label7->setText(QString::number(count));
}

std::string TfrmMain::QuestionEdit() const {
  return FromQt(training_.question->text());
}

void TfrmMain::SetQuestionEdit(const std::string& text) {
  training_.question->setText(ToQt(text));
}

std::string TfrmMain::AnswerEdit() const {
  return FromQt(training_.answer->text());
}

void TfrmMain::SetAnswerEdit(const std::string& text) {
  training_.answer->setText(ToQt(text));
}

void TfrmMain::ClearLog() {
  OutWin->ClearLines();
}

void TfrmMain::ShowExplanation(const std::string& text) {
  EditExplain->setText(ToQt(text));
  EditExplain->setCursorPosition(0);
}

void TfrmMain::ConnectionChanged(const pelnor::ConnectionState& state) {
  using pelnor::ConnectionPhase;
  const QString countdown = QStringLiteral("Tuglin обрыв. подключаемся");
  const QString connect = QStringLiteral("Подключится");
  switch (state.phase) {
    case ConnectionPhase::Start:
      setWindowTitle(QStringLiteral("ICQTuglin 03.07.2010"));
      Button1->setText(connect);
      return;
    case ConnectionPhase::Connecting:
      setWindowTitle(QStringLiteral("Tuglin подключается"));
      return;
    case ConnectionPhase::Online:
      Button1->setText(QStringLiteral("Подключено!"));
      setWindowTitle(QStringLiteral("Tuglin в сети"));
      return;
    case ConnectionPhase::LoggedOff:
      Button1->setText(QStringLiteral("Отключено"));
      return;
    case ConnectionPhase::Dropped:
      Button1->setText(QStringLiteral("Обрыв!"));
      setWindowTitle(countdown);
      return;
    case ConnectionPhase::Countdown:
      // At every tick, as the countdown's timer always has.
      setWindowTitle(countdown);
      return;
    case ConnectionPhase::Offline:
      setWindowTitle(QStringLiteral("Tuglin не в сети"));
      Button1->setText(connect);
      return;
  }
}

void TfrmMain::MessageHandled(const pelnor::MessageOutcome& outcome) {
  if (outcome.answer) bot_->ShowMessageAnswer(outcome.text, *outcome.answer, outcome.explanation);
}

void TfrmMain::Logged(const pelnor::LogRecord& record) {
  AppendLog(record.text);
}

void TfrmMain::Refused(const pelnor::Refusal& refusal) {
  // A message box runs an event loop of its own: not inside the client's events.
  QMetaObject::invokeMethod(
      this, [this, message = ToQt(refusal.text)] { dialogs_.ShowError(this, message); },
      Qt::QueuedConnection);
}

}  // namespace pelnor::ui
