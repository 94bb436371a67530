// The bot's executable: the windows, or the local chat on a terminal, or pictures
// of the windows.

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "app/core/console_chat.h"
#include "app/ui/editor_window.h"
#include "app/ui/main_window.h"
#include "app/ui/operator_dialogs.h"
#include "app/ui/screenshot.h"

namespace {

int Usage() {
  std::cerr << "usage: pelnor [--chat [--brain FILE] | --screenshot DIR]\n";
  return 2;
}

// No window system is needed for the terminal chat, so it starts before Qt does.
int RunChat(int argc, char** argv) {
  std::string brain = pelnor::ui::kDefaultBrainFile;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--brain" && i + 1 < argc) {
      brain = argv[++i];
    } else {
      return Usage();
    }
  }
  return pelnor::RunConsoleChat(std::cin, std::cout, std::cerr, brain);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--chat") return RunChat(argc, argv);

  QApplication app(argc, argv);  // takes Qt's own options out of the arguments
  QApplication::setApplicationName(QStringLiteral("ICQTuglin"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (args.size() == 2 && args[0] == QStringLiteral("--screenshot")) {
    return pelnor::ui::TakeScreenshots(args[1]);
  }
  if (!args.isEmpty()) return Usage();

  pelnor::ui::QtDialogs dialogs;
  try {
    pelnor::ui::TfrmMain frmMain(dialogs);
    pelnor::ui::TForm1 Form1(dialogs, &frmMain);
    frmMain.SetEditor(&Form1);
    frmMain.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromLocal8Bit(e.what()));
    return 1;
  }
}
