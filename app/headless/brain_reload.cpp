#include "app/headless/brain_reload.h"

#include <chrono>
#include <utility>

#include "app/core/bot_error.h"
#include "app/core/brain_file.h"
#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

}  // namespace

bool ReloadBrain(Bot& bot, const std::string& path, DriverView& view) {
  // Like every line the bot writes of its own, each of these starts with the time.
  const std::string stamp = LogStamp(std::chrono::system_clock::now());
  const std::string name = icq::codepage::fromUtf8(path);
  const std::string kept =
      Text("; отвечают прежние мозги (строк: ") + std::to_string(bot.brain().Count()) + ")";
  Brain fresh;
  try {
    LoadBrainFile(path, fresh);
  } catch (const BotError& e) {
    view.ShowError(stamp + Text("Мозги из «") + name + Text("» не приняты: ") + e.what() + kept);
    return false;
  }
  // A brain without questions would leave every message answered from nothing:
  // most likely the wrong file, or one cut short while it was being written.
  if (fresh.QuestionLines().empty()) {
    view.ShowError(stamp + Text("Мозги из «") + name +
                   Text("» не приняты: в файле нет ни одной строки вопроса «Q ...»") + kept);
    return false;
  }
  bot.brain() = std::move(fresh);
  // The positions of the last selection are lines of the old brain: a message
  // that matches nothing would be answered from whatever line now stands there.
  bot.state() = SelectionState{};
  view.ShowLineCount(bot.brain().Count());
  view.AppendLog(stamp + Text("Мозги перечитаны из «") + name + Text("», строк: ") +
                 std::to_string(bot.brain().Count()));
  return true;
}

}  // namespace pelnor
