#pragma once
// The main window `frmMain`: the log, local chat, training on the fly, the brain's
// files and the connection settings page. The steps on the brain live in
// pelnor::ChatPresenter (chat_presenter.h) and the connection in
// pelnor::BotDriver; every handler here is a thin call into them,
// and the driver's events (BotEvents) become the captions, the log and message
// boxes here.
//
// Threading: the GUI thread only. Closing the window logs the bot off and stops
// its timers; destroying it frees the client without any further event. A brain
// changed since it was loaded or saved is never dropped unasked: closing and
// "Мозги из текста" offer to save it first.

#include <QWidget>

#include <memory>
#include <string>

#include "app/bot/bot_events.h"
#include "app/qt/product_driver.h"
#include "app/settings/settings_file.h"
#include "app/ui/chat_presenter.h"
#include "app/ui/chat_view.h"
#include "app/ui/operator_box.h"
#include "app/ui/training_box.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace pelnor::ui {

class LogView;
class OperatorDialogs;
class TForm1;

inline constexpr char kDefaultBrainFile[] = "pelnorICQ.txt";

class TfrmMain final : public QWidget, public pelnor::ChatView, public pelnor::BotEvents {
  Q_OBJECT
 public:
  // Runs FormCreate: loads the default brain from the current directory, or
  // from the user's data folder, which the first run fills with the sample
  // brain (start_brain.h). The bot stays offline until "Подключится"; `driver`
  // sets its timers (tests shorten the reconnect countdown).
  explicit TfrmMain(OperatorDialogs& dialogs, QWidget* parent = nullptr,
                    pelnor::DriverOptions driver = {});
  ~TfrmMain() override;

  // The editor opened by "Правка мозга"; created after this window and reused.
  void SetEditor(TForm1* editor) { editor_ = editor; }

  pelnor::ChatPresenter& bot() { return *bot_; }
  pelnor::BotDriver& driver() { return *driver_; }

  // ChatView
  void AppendLog(const std::string& line) override;
  // After the time, as the driver's own lines.
  void AppendOwnLog(const std::string& line) override;
  void ShowScore(int score) override;
  void ShowLineCount(int32_t count) override;
  std::string QuestionEdit() const override;
  void SetQuestionEdit(const std::string& text) override;
  std::string AnswerEdit() const override;
  void SetAnswerEdit(const std::string& text) override;
  void ClearLog() override;
  // In the read-only line under the training group, shown while the operator
  // asks for it.
  void ShowExplanation(const std::string& text) override;
  // BotEvents
  // The window's title and Button1's caption.
  void ConnectionChanged(const pelnor::ConnectionState& state) override;
  // Every kind in the log.
  void Logged(const pelnor::LogRecord& record) override;
  // A message the brain answered fills the training edits, and the training
  // buttons act on its answer.
  void MessageHandled(const pelnor::MessageOutcome& outcome) override;
  // In a message box once the client's events are over.
  void Refused(const pelnor::Refusal& refusal) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private Q_SLOTS:
  void Button1Click();
  void eOutKeyPress();
  void PageControl1Change();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();
  // A control of the operator's group changed: apply the group to the driver.
  void OperatorChanged();

 private:
  // The explanation line shows only while asked for; the window grows by its
  // height, so no other control moves.
  void ShowExplainLine(bool shown);
  void BuildLayout();
  void Connect();
  void FormCreate();
  void FormClose();
  // True when the brain may be replaced or dropped: it is unchanged, or the
  // operator saved it, or chose not to. False: cancelled, or the save failed.
  bool MayDropBrain(const QString& question);
  // "Мозги в текст": true once the brain is in the file chosen.
  bool SaveBrainAs();
  template <class Handler>
  void Guarded(Handler&& handler);

  pelnor::ConnectionSettings ReadSettingsPage() const;
  void WriteSettingsPage(const pelnor::ConnectionSettings& settings);

  OperatorDialogs& dialogs_;
  std::unique_ptr<pelnor::ChatPresenter> bot_;
  // After the bot: the driver answers from it and goes first.
  std::unique_ptr<pelnor::ProductDriver> driver_;
  TForm1* editor_ = nullptr;
  bool centred_ = false;

  QTabWidget* PageControl1 = nullptr;
  LogView* OutWin = nullptr;
  QLineEdit* EditName = nullptr;
  QLineEdit* EditPassword = nullptr;
  QLineEdit* EditUIN = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* EditICQPort = nullptr;
  // Beside the port: the login server host, empty for the client's default.
  QLineEdit* EditICQServer = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLineEdit* EditPHost = nullptr;
  QLineEdit* EditPPort = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QLineEdit* EditPUser = nullptr;
  QLineEdit* EditPPass = nullptr;
  QPushButton* Button10 = nullptr;
  QPushButton* Button11 = nullptr;
  QLineEdit* eOut = nullptr;
  QLabel* Label9 = nullptr;
  // GroupBox1 "Обучение и контроль на ходу": Edit4, Edit2, Button2, Button4, Button6,
  // Button3, Button7.
  TrainingBox training_;
  QPushButton* Button9 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button8 = nullptr;
  QLabel* Label7 = nullptr;
  // Beyond the layout of the original window: the operator's group on the
  // settings page and the explanation line under GroupBox1.
  OperatorBox operatorBox_;
  QLineEdit* EditExplain = nullptr;
  int panelHeight_ = 0;
  bool explainShown_ = false;
};

}  // namespace pelnor::ui
