// Builds the controls of the main window; the handlers are in main_window.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ui/log_view.h"
#include "app/ui/main_window.h"
#include "app/ui/named_widgets.h"
#include "app/ui/training_box.h"
#include "app/ui/window_font.h"
#include "icq/client/icq_client.h"

namespace pelnor::ui {

// Creates every control the handlers and Connect use, so it runs before them; controls get their
// layout names through Named, EditLine or Button.
void TfrmMain::BuildLayout() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("ICQTuglin 03.07.2010"));
  setFont(WindowFont());
  resize(656, 501);

  auto* outer = new QVBoxLayout(this);
  // No margins or spacing, so the tab widget and the bottom panel meet the window's edges.
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  // Stretch 1 gives the tab pages all the height the fixed-height bottom panel does not take.
  outer->addWidget(PageControl1, 1);

  auto* TabSheet1 = Named(new QWidget(PageControl1), "TabSheet1");
  auto* logLayout = new QVBoxLayout(TabSheet1);
  logLayout->setContentsMargins(0, 0, 0, 0);
  OutWin = Named(new LogView(TabSheet1), "OutWin");
  logLayout->addWidget(OutWin);
  PageControl1->addTab(TabSheet1, QStringLiteral("ICQ Лог"));

  auto* TabSheet3 = Named(new QWidget(PageControl1), "TabSheet3");
  auto* settingsLayout = new QHBoxLayout(TabSheet3);

  auto* GroupBox2 = Named(new QGroupBox(QStringLiteral("Подключение"), TabSheet3), "GroupBox2");
  auto* account = new QFormLayout(GroupBox2);
  // These start texts are what ReadSettingsPage returns until the operator types or loads other
  // settings.
  EditName = EditLine("EditName", QStringLiteral("Tuglin"), GroupBox2);
  EditPassword = EditLine("EditPassword", QStringLiteral("password"), GroupBox2);
  EditPassword->setEchoMode(QLineEdit::Password);
  EditUIN = EditLine("EditUIN", QStringLiteral("123456789"), GroupBox2);
  Button1 = Button("Button1", QStringLiteral("Подключится"), GroupBox2);
  account->addRow(QStringLiteral("Имя"), EditName);
  account->addRow(QStringLiteral("Пароль"), EditPassword);
  account->addRow(QStringLiteral("UIN"), EditUIN);
  account->addRow(Button1);
  // The operator's group sits under "Подключение", where the page had room.
  auto* leftColumn = new QVBoxLayout;
  // The column takes the page's own spacing, so the two left groups sit as far apart as the two
  // columns.
  leftColumn->setSpacing(settingsLayout->spacing());
  leftColumn->addWidget(GroupBox2);
  // operatorBox_ is filled here; Connect later hooks its controls to OperatorChanged.
  operatorBox_ = BuildOperatorBox(TabSheet3);
  leftColumn->addWidget(operatorBox_.group);
  // The stretch keeps both groups at the top rather than spreading them down the page.
  leftColumn->addStretch(1);
  settingsLayout->addLayout(leftColumn, 1);

  auto* GroupBox3 = Named(new QGroupBox(QStringLiteral("Proxy"), TabSheet3), "GroupBox3");
  auto* proxy = new QFormLayout(GroupBox3);
  EditICQPort = EditLine("EditICQPort", QStringLiteral("443"), GroupBox3);
  ComboBox1 = Named(new QComboBox(GroupBox3), "ComboBox1");
  // Editable so a type can be typed; NoInsert keeps typed text out of the list, so
  // ReadSettingsPage either matches it to one of the five items or keeps it as unmatched text.
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  // The order fixes proxyIndex: findText returns 0 for NONE up to 4 for HTTP.
  ComboBox1->addItems({QStringLiteral("NONE"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5"),
                       QStringLiteral("HTTPS"), QStringLiteral("HTTP")});
  ComboBox1->setCurrentIndex(0);
  EditPHost = EditLine("EditPHost", QStringLiteral("EditPHost"), GroupBox3);
  EditPPort = EditLine("EditPPort", QStringLiteral("EditPPort"), GroupBox3);
  CheckBox3 = Named(new QCheckBox(QStringLiteral("Secured"), GroupBox3), "CheckBox3");
  EditPUser = EditLine("EditPUser", QStringLiteral("EditPUser"), GroupBox3);
  EditPPass = EditLine("EditPPass", QStringLiteral("EditPPass"), GroupBox3);
  EditPPass->setEchoMode(QLineEdit::Password);
  Button10 = Button("Button10", QStringLiteral("Сохранить настройки"), GroupBox3);
  Button11 = Button("Button11", QStringLiteral("Загрузить"), GroupBox3);
  EditICQServer = EditLine("EditICQServer", QString(), GroupBox3);
  // An empty field logs in to the client's own default server; say which.
  EditICQServer->setPlaceholderText(QString::fromLatin1(icq::kDefaultLoginServer));
  // Wide enough for eight zeros, so the port stays narrow while the server field, with stretch 1,
  // takes the rest of the row.
  EditICQPort->setMaximumWidth(
      EditICQPort->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
  auto* serverRow = new QHBoxLayout;
  serverRow->addWidget(EditICQPort);
  serverRow->addWidget(new QLabel(QStringLiteral("Сервер"), GroupBox3));
  serverRow->addWidget(EditICQServer, 1);
  proxy->addRow(QStringLiteral("ICQ Port"), serverRow);
  proxy->addRow(QStringLiteral("Type"), ComboBox1);
  proxy->addRow(QStringLiteral("Proxy"), EditPHost);
  proxy->addRow(QStringLiteral("Port"), EditPPort);
  proxy->addRow(CheckBox3);
  proxy->addRow(QStringLiteral("User"), EditPUser);
  proxy->addRow(QStringLiteral("Passwor"), EditPPass);
  auto* fileButtons = new QHBoxLayout;
  fileButtons->addWidget(Button10);
  fileButtons->addWidget(Button11);
  proxy->addRow(fileButtons);
  settingsLayout->addWidget(GroupBox3, 1, Qt::AlignTop);

  PageControl1->addTab(TabSheet3, QStringLiteral("Настройки подключения"));
  // The window opens on the settings page, not the log.
  PageControl1->setCurrentWidget(TabSheet3);

  auto* Panel2 = Named(new QFrame(this), "Panel2");
  Panel2->setFrameShape(QFrame::StyledPanel);
  // ShowExplainLine sets the panel back to panelHeight_ or to it plus the explanation line's
  // height, so this value must be the panel's base height.
  panelHeight_ = 154;
  Panel2->setFixedHeight(panelHeight_);
  outer->addWidget(Panel2);
  auto* panel = new QGridLayout(Panel2);
  panel->setContentsMargins(4, 3, 4, 3);
  panel->setHorizontalSpacing(6);
  panel->setVerticalSpacing(2);

  auto* chatRow = new QHBoxLayout;
  eOut = EditLine("eOut", QString(), Panel2);
  // A fixed width leaves the rest of row 0 to the stretch and to Label9 at the right.
  eOut->setFixedWidth(442);
  chatRow->addWidget(eOut);
  chatRow->addWidget(new QLabel(QStringLiteral("Enter"), Panel2));
  chatRow->addStretch(1);
  panel->addLayout(chatRow, 0, 0);
  // Label9 and Label7 show their own names until ShowScore and ShowLineCount set numbers.
  Label9 = Named(new QLabel(QStringLiteral("Label9"), Panel2), "Label9");
  panel->addWidget(Label9, 0, 1, Qt::AlignRight);

  training_ = BuildTrainingBox(QStringLiteral("Обучение и контроль на ходу"), QString(),
                               {"Button2", "Button4", "Button6", "Button3", "Button7"}, Panel2);
  panel->addWidget(training_.group, 1, 0);

  auto* brainColumn = new QVBoxLayout;
  brainColumn->setSpacing(2);
  Button9 = Button("Button9", QStringLiteral("Мозги в текст"), Panel2);
  Button5 = Button("Button5", QStringLiteral("Мозги из текста"), Panel2);
  Button8 = Button("Button8", QStringLiteral("Правка мозга"), Panel2);
  brainColumn->addWidget(Button9);
  brainColumn->addWidget(Button5);
  brainColumn->addWidget(Button8);
  brainColumn->addStretch(1);
  Label7 = Named(new QLabel(QStringLiteral("Label7"), Panel2), "Label7");
  brainColumn->addWidget(Label7, 0, Qt::AlignRight);
  panel->addLayout(brainColumn, 1, 1);
  // Only column 0 stretches, so the brain buttons keep their width while the chat row and training
  // group widen with the window.
  panel->setColumnStretch(0, 1);

  // Hidden and read-only, spanning both columns of row 2; only ShowExplainLine shows it, growing
  // the panel and window by its height, and ClickFocus keeps Tab from stepping into it.
  EditExplain = EditLine("EditExplain", QString(), Panel2);
  EditExplain->setReadOnly(true);
  EditExplain->setFocusPolicy(Qt::ClickFocus);
  EditExplain->hide();
  panel->addWidget(EditExplain, 2, 0, 1, 2);
}

}  // namespace pelnor::ui
