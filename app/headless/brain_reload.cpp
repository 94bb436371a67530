#include "app/headless/brain_reload.h"

#include <chrono>
#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/brain_file.h"
#include "app/core/log_line.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

bool ReloadBrain(Bot& bot, const std::string& path, DriverView& view) {
  // Like every line the bot writes of its own, each of these starts with the time.
  const std::string stamp = LogStamp(std::chrono::system_clock::now());
  const std::string name = icq::codepage::fromUtf8(path);
  const std::string kept =
      Text("; отвечают прежние мозги (строк: ") + std::to_string(bot.brain().Count()) + ")";
  try {
    // The same as at start: a brain without questions is refused.
    LoadAnsweringBrain(path, bot.brain());
  } catch (const BrainFileError& e) {
    view.ShowError(stamp + Text("Мозги из «") + name + Text("» не приняты: ") + e.Reason() + kept);
    return false;
  }
  // The positions of the last selection are lines of the old brain: a message
  // that matches nothing would be answered from whatever line now stands there.
  bot.state() = SelectionState{};
  view.ShowLineCount(bot.brain().Count());
  view.AppendLog(stamp + Text("Мозги перечитаны из «") + name + Text("», строк: ") +
                 std::to_string(bot.brain().Count()));
  return true;
}

}  // namespace pelnor
