#pragma once
// The bot as the product runs it (brain, reply selection, driver, the real
// client on sockets, Qt timers) on the test's thread, logged in to the scripted
// OSCAR service. The test drives it through the service and reads what it shows
// in RecordingView; everything runs while the test waits on the event loop.

#include <cstdint>
#include <string>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/qt/product_driver.h"
#include "support/event_loop.h"
#include "support/oscar_server.h"
#include "support/oscar_text.h"
#include "support/recording_driver.h"

namespace pelnor::testing {

inline constexpr std::uint32_t kBotUin = 1001;
inline constexpr const char* kBotPassword = "pw1001";

// What the bot shows, with two counts the tests wait on.
class RecordingView final : public RecordingBotView {
 public:
  void AppendLog(const std::string& line) override {
    RecordingBotView::AppendLog(line);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++answered;
  }
  void ConnectionChanged(const ConnectionState& state) override {
    RecordingBotView::ConnectionChanged(state);
    if (state.phase == ConnectionPhase::Dropped) ++failures;
  }
  // With the other errors, as the headless mode says it.
  void Refused(const Refusal& refusal) override { ShowError(refusal.text); }

  int failures = 0;  // a login or session failed (the window's "Обрыв!")
  int answered = 0;  // messages answered (see LiveBot::Answered)
};

// Reconnects 100 ticks of 1 ms after a failure, so a test sees it come back at once.
inline DriverOptions QuickDriver() {
  DriverOptions options;
  options.ConnTick = std::chrono::milliseconds(1);
  return options;
}

class LiveBot {
 public:
  LiveBot(const OscarServer& server, const std::vector<std::string>& brain,
          DriverOptions options = QuickDriver())
      : driver_(bot_, view, view.Fields(), options) {
    bot_.brain().Assign(brain);
    view.fields.name = "Tuglin";
    view.fields.password = kBotPassword;
    view.fields.uin = std::to_string(kBotUin);
    view.fields.icqPort = std::to_string(server.LoginPort());
    view.fields.server = "127.0.0.1";
  }
  ~LiveBot() { driver_.Shutdown(); }
  LiveBot(const LiveBot&) = delete;
  LiveBot& operator=(const LiveBot&) = delete;

  void Connect() { driver_.ToggleConnection(); }
  BotDriver& Driver() { return driver_; }

  // The middle log lines of the messages answered so far ("UIN text" and
  // "UINoffline text"), in order: the only lines that begin with a digit, since
  // the question and answer lines begin with their markers.
  std::vector<std::string> Answered() const {
    std::vector<std::string> out;
    for (const std::string& line : view.log) {
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') out.push_back(line);
    }
    return out;
  }

  RecordingView view;

 private:
  BrainInUse bot_;
  ProductDriver driver_;
};

}  // namespace pelnor::testing
