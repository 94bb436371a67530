#include "app/headless/brain_reload.h"

#include <chrono>
#include <utility>

#include "app/brain/brain_error.h"
#include "app/core/log_line.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

bool ReloadBrain(BrainInUse& brain, const std::string& path, BotEvents& events) {
  // Like every line the bot writes of its own, each of these starts with the time.
  const std::string stamp = LogStamp(std::chrono::system_clock::now());
  const std::string name = icq::codepage::fromUtf8(path);
  const std::string kept =
      Text("; отвечают прежние мозги (строк: ") + std::to_string(brain.brain().Count()) + ")";
  try {
    // The same as at start: a brain without questions is refused, and the
    // positions of the last selection, lines of the old brain, are forgotten.
    brain.Load(path);
  } catch (const BrainFileError& e) {
    events.Logged({LogKind::Error,
                   stamp + Text("Мозги из «") + name + Text("» не приняты: ") + e.Reason() + kept});
    return false;
  }
  events.Logged({LogKind::Own, stamp + Text("Мозги перечитаны из «") + name +
                                  Text("», строк: ") + std::to_string(brain.brain().Count())});
  return true;
}

}  // namespace pelnor
