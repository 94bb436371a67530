#pragma once
// The main window `frmMain`: the log, local chat, training on the fly, the brain's
// files and the connection settings page. The logic lives in pelnor::Bot; every
// handler here is a thin call into it.

#include <QWidget>

#include <memory>
#include <string>

#include "app/core/bot.h"
#include "app/core/bot_view.h"
#include "app/core/settings_file.h"
#include "app/ui/training_box.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace pelnor::ui {

class LogView;
class OperatorDialogs;
class TForm1;

inline constexpr char kDefaultBrainFile[] = "pelnorICQ.txt";

class TfrmMain final : public QWidget, public pelnor::BotView {
  Q_OBJECT
 public:
  // Runs FormCreate: loads the default brain from the current directory.
  explicit TfrmMain(OperatorDialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The editor opened by "Правка мозга"; created after this window and reused.
  void SetEditor(TForm1* editor) { editor_ = editor; }

  pelnor::Bot& bot() { return *bot_; }

  // BotView
  void AppendLog(const std::string& line) override;
  void ShowScore(int score) override;
  void ShowLineCount(int32_t count) override;
  std::string QuestionEdit() const override;
  void SetQuestionEdit(const std::string& text) override;
  std::string AnswerEdit() const override;
  void SetAnswerEdit(const std::string& text) override;
  void ClearLog() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private Q_SLOTS:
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

 private:
  void BuildLayout();
  void Connect();
  void FormCreate();
  void FormClose();
  template <class Handler>
  void Guarded(Handler&& handler);

  pelnor::ConnectionSettings ReadSettingsPage() const;
  void WriteSettingsPage(const pelnor::ConnectionSettings& settings);

  OperatorDialogs& dialogs_;
  std::unique_ptr<pelnor::Bot> bot_;
  TForm1* editor_ = nullptr;
  bool centred_ = false;

  QTabWidget* PageControl1 = nullptr;
  LogView* OutWin = nullptr;
  QLineEdit* EditName = nullptr;
  QLineEdit* EditPassword = nullptr;
  QLineEdit* EditUIN = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* EditICQPort = nullptr;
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
  // The client driver's reconnect and keep-alive timers; nothing drives them yet.
  QTimer* ConnTimer = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace pelnor::ui
