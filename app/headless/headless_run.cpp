#include "app/headless/headless_run.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/bot.h"
#include "app/core/bot_driver.h"
#include "app/core/bot_error.h"
#include "app/core/log_line.h"
#include "app/headless/brain_reload.h"
#include "app/headless/headless_settings.h"
#include "app/headless/headless_view.h"
#include "app/headless/service_notifier.h"
#include "app/headless/signal_pipe.h"
#include "app/headless/test_stall.h"
#include "icq/codec/codepage.h"

namespace pelnor {

int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
  ConnectionSettings settings;
  try {
    settings = LoadHeadlessSettings(options.settingsPath, options.server);
  } catch (const SettingsFileError& e) {
    err << "pelnor: " << e.what() << '\n';
    return 1;
  }

  HeadlessView view(out, err, std::move(settings));
  Bot bot(view);
  try {
    bot.Startup(options.brainPath);
  } catch (const BotError& e) {
    // As the window: a missing default brain is said once and the bot runs with
    // an empty one. A brain asked for by name must be there.
    view.ShowError(e.what());
    if (options.brainGiven) return 1;
  }

  DriverOptions timing;
  timing.ConnTick = options.connTick;
  BotDriver driver(bot, view, timing);
  try {
    driver.SetOperatorOptions(options.operatorOptions);
  } catch (const BotError& e) {
    view.ShowError(e.what());
    return 1;
  }
  ServiceNotifier service([&] {
    return std::string(driver.Online() ? "В сети" : "Не в сети") +
           "; ответов: " + std::to_string(driver.AnswersSent()) +
           "; ждут отправки: " + std::to_string(driver.WaitingReplies());
  });
  const std::string stallFifo = TestStallFifo();
  std::vector<int> caught = {SIGINT, SIGTERM, SIGHUP};
  if (!stallFifo.empty()) caught.push_back(SIGUSR1);
  bool stopping = false;
  std::unique_ptr<SignalPipe> signals;
  try {
    signals = std::make_unique<SignalPipe>(
        [&](int signal) {
          if (stopping) return;
          if (signal == SIGHUP) {
            service.Reloading();
            ReloadBrain(bot, options.brainPath, view);
            service.Reloaded();
          } else if (signal == SIGUSR1) {
            StallForTest(stallFifo, err);
          } else {
            stopping = true;
            service.Stopping();
            driver.Shutdown();
            QCoreApplication::quit();
          }
        },
        caught);
  } catch (const std::system_error& e) {
    err << "pelnor: cannot catch SIGINT, SIGTERM and SIGHUP: " << e.what() << '\n';
    return 1;
  }

  int code = 0;
  view.onRefused = [&] {
    // Left to the event loop: the client is still inside the refusal's events.
    code = kExitLoginRefused;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                              Qt::QueuedConnection);
  };
  view.ReportStates();
  driver.Button1Click();
  service.Ready();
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
