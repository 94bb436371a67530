#include "app/headless/headless_run.h"

#include <QCoreApplication>

#include <memory>
#include <system_error>

#include "app/core/bot.h"
#include "app/core/bot_driver.h"
#include "app/core/bot_error.h"
#include "app/headless/headless_settings.h"
#include "app/headless/headless_view.h"
#include "app/headless/signal_pipe.h"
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
  bool stopping = false;
  std::unique_ptr<SignalPipe> stopSignals;
  try {
    stopSignals = std::make_unique<SignalPipe>([&](int) {
      if (stopping) return;
      stopping = true;
      driver.Shutdown();
      QCoreApplication::quit();
    });
  } catch (const std::system_error& e) {
    err << "pelnor: cannot catch SIGINT and SIGTERM: " << e.what() << '\n';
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
  QCoreApplication::exec();
  if (code != 0) return code;
  // Shutdown has said every error of the missed-questions file; a run that lost
  // records has not done what it was asked.
  if (const std::size_t lost = driver.MissedLost(); lost > 0) {
    view.ShowError(icq::codepage::fromUtf8("потеряно записей файла неотвеченных: ") +
                   std::to_string(lost));
    return 1;
  }
  return 0;
}

}  // namespace pelnor
