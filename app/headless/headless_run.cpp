#include "app/headless/headless_run.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/console/console.h"
#include "app/console/console_brain.h"
#include "app/core/bot_error.h"
#include "app/core/log_line.h"
#include "app/core/ru_text.h"
#include "app/headless/brain_reload.h"
#include "app/headless/events_tee.h"
#include "app/headless/headless_view.h"
#include "app/headless/service_notifier.h"
#include "app/headless/signal_pipe.h"
#include "app/qt/product_driver.h"
#include "app/settings/headless_settings.h"
#include "icq/codec/codepage.h"

namespace pelnor {

namespace {

// Where a relative brain path was looked for.
std::string WorkingFolderNote(const std::string& path) {
  if (!path.empty() && path.front() == '/') return "";
  std::error_code ec;
  const std::string folder = std::filesystem::current_path(ec).string();
  return ec ? "" : Text(" (рабочая папка: ") + icq::codepage::fromUtf8(folder) + ")";
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err,
                const std::vector<ExtraSignal>& extraSignals) {
  ConnectionSettings settings;
  try {
    settings = LoadHeadlessSettings(options.settingsPath, options.server);
  } catch (const SettingsFileError& e) {
    // One line, whatever the file's name holds.
    err << "pelnor: " << LogLineUtf8(icq::codepage::fromUtf8(e.what())) << std::flush;
    return 1;
  }

  HeadlessView view(out, err);
  BrainInUse brain;
  brain.SetEmptyBrainHint(
      Text("запишите файл мозгов и перечитайте его (systemctl reload pelnor или SIGHUP)"));
  try {
    brain.Load(options.brainPath);
  } catch (const BotError& e) {
    // A bot without a brain answers nobody while it looks healthy: better none.
    view.ShowError(e.what() + WorkingFolderNote(options.brainPath) + Text("; бот не запущен"));
    return kExitBrainRefused;
  }

  DriverOptions timing;
  timing.ConnTick = options.connTick;
  // Outlive the driver, whose last words they may still hear.
  std::unique_ptr<console::ConsoleBrain> consoleBrain;
  std::unique_ptr<console::Console> webConsole;
  EventsTee events(view);
  // Read once, at start.
  ProductDriver driver(brain, events, [settings] { return settings; }, timing);
  try {
    driver.SetOperatorOptions(options.operatorOptions);
  } catch (const BotError& e) {
    view.ShowError(e.what());
    return 1;
  }
  if (options.console) {
    std::string error;
    webConsole = console::Console::Start(
        *options.console, options.consolePasswordFile,
        [&] {
          return console::Figures{driver.Online(), driver.AnswersSent(), driver.WaitingReplies(),
                                  brain.brain().Count(), options.brainPath};
        },
        [&](const std::string& line) { events.Logged({LogKind::Own, line}); }, error);
    if (!webConsole) {
      err << "pelnor: " << error << '\n' << std::flush;
      return 1;
    }
    events.Also(&webConsole->State());
  }
  ServiceNotifier service([&] {
    return std::string(view.Online() ? "В сети" : "Не в сети") +
           "; ответов: " + std::to_string(driver.AnswersSent()) +
           "; ждут отправки: " + std::to_string(driver.WaitingReplies()) +
           "; строк в мозгах: " + std::to_string(brain.brain().Count());
  });
  // SIGHUP and the console's "reload from file": both from the event loop, so
  // neither falls inside an answer or an edit.
  const auto reloadBrain = [&] {
    service.Reloading();
    const bool reloaded = ReloadBrain(brain, options.brainPath, events);
    if (webConsole) webConsole->State().BrainReloaded(reloaded);
    service.Reloaded();
    return reloaded;
  };
  if (webConsole) {
    consoleBrain = std::make_unique<console::ConsoleBrain>(brain, options.brainPath, reloadBrain);
    webConsole->Server().SetBrain(consoleBrain.get());
  }
  std::vector<int> caught = {SIGINT, SIGTERM, SIGHUP};
  for (const ExtraSignal& extra : extraSignals) caught.push_back(extra.signal);
  bool stopping = false;
  std::unique_ptr<SignalPipe> signals;
  try {
    signals = std::make_unique<SignalPipe>(
        [&](int signal) {
          if (stopping) return;
          if (signal == SIGHUP) {
            reloadBrain();
          } else if (signal == SIGINT || signal == SIGTERM) {
            stopping = true;
            service.Stopping();
            driver.Shutdown();
            QCoreApplication::quit();
          } else {
            for (const ExtraSignal& extra : extraSignals) {
              if (extra.signal == signal) extra.handler();
            }
          }
        },
        caught);
  } catch (const std::system_error& e) {
    err << "pelnor: не удаётся перехватить SIGINT, SIGTERM и SIGHUP: " << e.what() << '\n';
    return 1;
  }

  int code = 0;
  const auto endWith = [&](int exitCode) {
    // Left to the event loop: the client is still inside the events that ended it.
    code = exitCode;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                              Qt::QueuedConnection);
  };
  view.onRefused = [&] { endWith(kExitLoginRefused); };
  view.onAccountInUse = [&] { endWith(kExitAccountInUse); };
  // Ready once the first login has come to an end, either way: a bot that
  // answers nobody is not ready.
  view.onLoginSettled = [&] { service.Ready(); };
  view.ReportStates();
  try {
    driver.ToggleConnection();
  } catch (const BotError& e) {
    // The file's fields were checked when it was read; said as the window would.
    view.ShowError(e.what());
  }
  QCoreApplication::exec();
  if (code != 0) return code;
  // Shutdown has said every error of the missed-questions file; a run that lost
  // records has not done what it was asked.
  if (const std::size_t lost = driver.MissedLost(); lost > 0) {
    view.ShowError(LogStamp(std::chrono::system_clock::now()) +
                   icq::codepage::fromUtf8("Потеряно записей файла неотвеченных: ") +
                   std::to_string(lost));
    return 1;
  }
  return 0;
}

}  // namespace pelnor
