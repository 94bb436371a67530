// The bot's executable: the windows, or the bot without a window, or the local
// chat on a terminal, or pictures of the windows. The mode is chosen from the
// arguments before any Qt application object exists, so that the modes that need
// no display never ask for one.

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat/console_chat.h"
#include "app/console/console_auth.h"
#include "app/core/start_brain.h"
#include "app/headless/headless_run.h"
#include "app/ui/editor_window.h"
#include "app/ui/main_window.h"
#include "app/ui/operator_dialogs.h"
#include "app/ui/screenshot.h"
#include "app/ui/standard_texts.h"
#include "icq/client/icq_client.h"
#include "icq/codec/codepage.h"
#ifdef PELNOR_TEST_HOOKS
#include "app/test_hooks/test_stall.h"
#endif

namespace {

// The arguments after the mode's own option.
using Args = std::span<char* const>;

// A mode is its option (argv[1]), the usage line's parameters and description,
// and its own main.
struct Mode {
  std::string_view option;  // empty for the windows
  std::string_view params;
  std::string_view what;
  int (*run)(char* program, Args args);
};

int RunWindows(char* program, Args args);
int RunHeadless(char* program, Args args);
int RunChat(char* program, Args args);
int RunScreenshot(char* program, Args args);
int RunSetConsolePassword(char* program, Args args);
int RunHelp(char* program, Args args);
int RunVersion(char* program, Args args);

constexpr Mode kModes[] = {
    {"", "", "открыть главное окно", RunWindows},
    {"--headless",
     "--settings ФАЙЛ [--brain ФАЙЛ] [--server ХОСТ[:ПОРТ]] [--explain]\n"
     "                  [--missed ФАЙЛ --threshold N] [--replies-per-minute N]\n"
     "                  [--loop-guard СЕКУНДЫ [--loop-pause СЕКУНДЫ]] [--reply-in-sender-form]\n"
     "                  [--reconnect-tick-ms N]\n"
     "                  [--console АДРЕС:ПОРТ [--console-password ФАЙЛ]]",
     "бот в сети без окна (журнал в stdout, ошибки в stderr; SIGINT или SIGTERM — выход из "
     "сети; SIGHUP — перечитать мозги; код 3: сервер отклонил UIN или пароль; код 4: мозги "
     "не годятся; код 5: UIN занят другим ботом или входом; --reconnect-tick-ms: шаг отсчёта "
     "до нового входа, 2000 мс; --console: веб-консоль на АДРЕС:ПОРТ, вход по паролю из "
     "ФАЙЛ или по ключу из папки состояния)",
     RunHeadless},
    {"--chat", "[--brain ФАЙЛ] [--explain]",
     "местный чат в терминале, без окна; --explain: почему выбран каждый ответ", RunChat},
    {"--set-console-password", "ФАЙЛ",
     "записать в ФАЙЛ (права 0600) хэш пароля веб-консоли; пароль — строка из stdin",
     RunSetConsolePassword},
    {"--screenshot", "ПАПКА", "нарисовать окна в ПАПКА/*.png, дисплей не нужен", RunScreenshot},
    {"--version", "", "показать версию", RunVersion},
    {"--help", "", "показать этот текст", RunHelp},
};

std::string Invocation(const Mode& mode) {
  std::string line = "pelnor";
  for (std::string_view part : {mode.option, mode.params}) {
    if (!part.empty()) line.append(" ").append(part);
  }
  return line;
}

// Characters, not bytes, of a UTF-8 text: columns on a terminal.
std::size_t Columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintUsage(std::ostream& out) {
  // Descriptions line up after the short invocations; a longer one gets its own line.
  constexpr std::size_t kMaxWidth = 32;
  constexpr std::string_view kLead = "использование: ";
  const std::string continued(Columns(kLead), ' ');
  std::size_t width = 0;
  for (const Mode& mode : kModes) {
    const std::size_t size = Columns(Invocation(mode));
    if (size <= kMaxWidth) width = std::max(width, size);
  }
  const std::string indent(continued.size() + width + 2, ' ');
  std::string_view lead = kLead;
  for (const Mode& mode : kModes) {
    std::string line = Invocation(mode);
    const std::size_t columns = Columns(line);
    if (columns > width) {
      // Its own continuation lines go under it.
      for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1))
        line.insert(at + 1, continued);
      out << lead << line << '\n' << indent << mode.what << '\n';
    } else {
      line.append(width + 2 - columns, ' ');
      out << lead << line << mode.what << '\n';
    }
    lead = continued;
  }
}

// Sockets closed in order still send what is queued on them (the goodbye) within
// their own bound; any other socket left at exit is stopped at once rather than
// waited for.
void FinishSockets() {
  icq::TICQClient::StopAllConnections(std::chrono::seconds(5));
}

// Names what was wrong, then the usage.
int BadUsage(const std::string& error) {
  std::cerr << "pelnor: " << error << '\n';
  PrintUsage(std::cerr);
  return 2;
}

// Qt sees the program's name only: every option is ours.
class GuiApplication {
 public:
  explicit GuiApplication(char* program) : argv_{program, nullptr}, app_(argc_, argv_) {
    QApplication::setApplicationName(QStringLiteral("ICQTuglin"));
  }

 private:
  int argc_ = 1;
  char* argv_[2];
  QApplication app_;
  pelnor::ui::RussianStandardTexts standardTexts_;
};

int RunWindows(char* program, Args) {
  // Without a display Qt would abort with its plugin message.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::cerr << "pelnor: нет дисплея, на котором открыть окно (DISPLAY не задан)\n";
    PrintUsage(std::cerr);
    return 1;
  }
  GuiApplication app(program);
  pelnor::ui::QtDialogs dialogs;
  int code = 1;
  try {
    pelnor::ui::TfrmMain frmMain(dialogs);
    pelnor::ui::TForm1 Form1(dialogs, &frmMain);
    frmMain.SetEditor(&Form1);
    frmMain.show();
    code = QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromLocal8Bit(e.what()));
  }
  // The client goes first, with the window that owns it; then the socket
  // threads it left are stopped.
  FinishSockets();
  return code;
}

// Qt Core only: no window system is asked for, so this runs on a server.
int RunHeadless(char* program, Args args) {
  std::string error;
  const auto options = pelnor::ParseHeadlessArgs(args, pelnor::ui::kDefaultBrainFile, error);
  if (!options) return BadUsage(error);
  int argc = 1;
  char* argv[] = {program, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<pelnor::ExtraSignal> extraSignals;
#ifdef PELNOR_TEST_HOOKS
  extraSignals = pelnor::TestStallSignals(std::cerr);
#endif
  const int code = pelnor::RunHeadless(*options, std::cout, std::cerr, extraSignals);
  FinishSockets();
  return code;
}

// No window system is needed for the terminal chat, so Qt does not start at all.
int RunChat(char*, Args args) {
  std::optional<std::string> brain;
  std::string origin;
  bool explain = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option == "--brain" && i + 1 < args.size()) {
      brain = args[++i];
    } else if (option == "--explain") {
      explain = true;
    } else if (option == "--brain") {
      return BadUsage("после --brain нужно значение");
    } else {
      return BadUsage("неизвестный параметр «" + std::string(option) + "» для --chat");
    }
  }
  if (!brain) {
    // As the window finds it: the working folder, else the user's own copy.
    const pelnor::StartBrain start =
        pelnor::FindStartBrain(pelnor::UserBrainPlaces(pelnor::ui::kDefaultBrainFile));
    // Where the brain came from is said once it has loaded; no brain at all, now.
    if (start.path.empty() && !start.note.empty())
      std::cerr << icq::codepage::toUtf8(start.note) << '\n';
    if (!start.path.empty()) origin = start.note;
    brain = start.path;
  }
  return pelnor::RunConsoleChat(std::cin, std::cout, std::cerr, *brain, explain, origin);
}

int RunScreenshot(char* program, Args args) {
  if (args.size() != 1) return BadUsage("--screenshot нужна одна папка, ПАПКА");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  GuiApplication app(program);
  return pelnor::ui::TakeScreenshots(QFile::decodeName(args[0]));
}

// The password is read from standard input, never from the command line, where
// other users could see it.
int RunSetConsolePassword(char*, Args args) {
  if (args.size() != 1) return BadUsage("--set-console-password нужен один файл, ФАЙЛ");
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string error;
  if (!pelnor::console::WritePasswordFile(args[0], password, error)) {
    std::cerr << "pelnor: " << error << '\n';
    return 1;
  }
  return 0;
}

int RunHelp(char*, Args args) {
  if (!args.empty()) return BadUsage("--help не принимает параметров");
  PrintUsage(std::cout);
  return 0;
}

int RunVersion(char*, Args args) {
  if (!args.empty()) return BadUsage("--version не принимает параметров");
  std::cout << "pelnor " PELNOR_VERSION "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc >= 2 ? argv[1] : "";
  const Args args(argv + std::min(argc, 2), argv + argc);
  for (const Mode& mode : kModes) {
    if (mode.option == option) return mode.run(argv[0], args);
  }
  return BadUsage("неизвестный параметр «" + std::string(option) + "»");
}
