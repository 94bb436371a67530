// Standard error goes to the journal line by line: whatever a server's text, a
// settings file's name or a reason holds, each thing said is one line there.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/bot/bot_driver.h"
#include "app/brain/brain_in_use.h"
#include "app/headless/headless_run.h"
#include "app/headless/headless_view.h"
#include "output_lines.h"
#include "support/recording_driver.h"

namespace pelnor {
namespace {

using testing::Lines;
using testing::LinesOf;

// The part of each line after "pelnor: " and the time.
Lines Unstamped(const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) {
    const std::string prefix = "pelnor: ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    out.push_back(testing::RecordingBotView::Unstamped(line.substr(prefix.size())));
  }
  return out;
}

TEST(HeadlessStandardError, AServersTextWithLineBreaksStaysOnItsLine) {
  std::ostringstream out, err;
  ConnectionSettings settings;
  settings.uin = "1001";
  settings.icqPort = "5190";
  HeadlessView view(out, err);
  BrainInUse bot;
  bot.brain().Assign({"Q hi", "A hello"});
  auto scripted = std::make_unique<testing::RecordingDriverClient>();
  testing::RecordingDriverClient& client = *scripted;
  BotDriver driver(bot, view, [settings] { return settings; }, std::move(scripted),
                   [] { return std::make_unique<ManualTimer>(); });
  driver.ToggleConnection();
  client.events.OnError(icq::ERR_SOCKET, "refused\r\nby\rthe\nserver");
  client.Fail();
  driver.ToggleConnection();
  client.CompleteLogin();
  client.events.OnServerDisconnect(5, "bye\n\x1b[2Jnow");
  client.Fail();
  EXPECT_EQ(Unstamped(LinesOf(err.str())),
            (Lines{"Ошибка (сеть): refused¶by¶the¶server",
                   "Сервер прервал сеанс (код 5): bye¶¤[2Jnow"}));
}

TEST(HeadlessStandardError, ASettingsFileNameWithALineBreakStaysOnItsLine) {
  std::ostringstream out, err;
  HeadlessOptions options;
  options.settingsPath = "no\nsuch.cfg";
  EXPECT_EQ(RunHeadless(options, out, err), 1);
  EXPECT_EQ(err.str(), "pelnor: не удаётся прочитать файл настроек no¶such.cfg: файла нет\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace pelnor
