// The real executable started as the service unit starts it, with a brain it
// cannot answer from: it says why on standard error, naming the file (and the
// line to blame), ends with exit code 4, which the unit does not retry, and
// never tells the service manager that it is ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "headless_bot_test.h"
#include "notify_socket.h"
#include "support/socket_file.h"

namespace pelnor::testing {
namespace {

namespace fs = std::filesystem;

class RefusedBrain : public HeadlessBotTest {};

TEST_F(RefusedBrain, EndsTheStartWithTheReasonAndCodeFourBeforeReady) {
  Start();  // the service is there: nothing but the brain stands in the way
  const std::string brain = (dir_ / "pelnorICQ.txt").string();
  const std::string folder = " (рабочая папка: " + dir_.string() + "); бот не запущен";
  const auto bytes = [&](const std::string& content) {
    return [&, content] {
      fs::remove(brain);
      std::ofstream(brain, std::ios::binary) << content;
    };
  };
  const struct {
    const char* name;
    std::function<void()> make;
    Lines options;
    std::string said;
  } cases[] = {
      {"missing", [&] { fs::remove(brain); }, {}, "Мозги «pelnorICQ.txt»: файла нет"},
      {"missing, named", [&] { fs::remove(brain); }, {"--brain", "other.txt"},
       "Мозги «other.txt»: файла нет"},
      {"unreadable",
       [&] {
         fs::remove(brain);
         ASSERT_TRUE(MakeSocketFile(brain)) << std::strerror(errno);
       },
       {}, "Мозги «pelnorICQ.txt»: файл не читается"},
      {"a folder",
       [&] {
         fs::remove(brain);
         fs::create_directory(brain);
       },
       {}, "Мозги «pelnorICQ.txt»: это папка, а не файл"},
      {"empty", bytes(""), {}, "Мозги «pelnorICQ.txt»: файл пуст"},
      {"no question line", bytes("just some text\r\nA an answer\r\n"), {},
       "Мозги «pelnorICQ.txt»: в файле нет ни одной строки вопроса «Q ...»"},
      {"a lone question, cut short", bytes("Q hi"), {},
       "Мозги «pelnorICQ.txt»: ни у одного вопроса «Q ...» нет строки ответа «A ...» под ним"},
      {"utf-8 with one windows-1251 line",
       bytes("Q hi\r\nA Привет\r\nA \xCF\xF0\xE8\xE2\xE5\xF2\r\nA Пока\r\n"), {},
       "Мозги «pelnorICQ.txt», строка 3: байты не в UTF-8, хотя остальной файл в UTF-8; "
       "сохраните файл целиком в UTF-8 или целиком в Windows-1251"},
      {"utf-8 cut inside its last character", bytes("Q Привет\r\nA Хорош\xD0"), {},
       "Мозги «pelnorICQ.txt», строка 2: байты не в UTF-8, хотя остальной файл в UTF-8; "
       "сохраните файл целиком в UTF-8 или целиком в Windows-1251"},
      {"a character windows-1251 lacks", bytes("\xEF\xBB\xBFQ hi\r\nA 😀\r\n"), {},
       "Мозги «pelnorICQ.txt», строка 2: символ U+1F600 нельзя записать в Windows-1251; "
       "замените или удалите его и загрузите мозги снова"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    NotifySocket notify;
    StartBot(c.options, {"NOTIFY_SOCKET=" + notify.Path(), "WATCHDOG_USEC=200000"});
    EXPECT_EQ(bot_->WaitExit(), 4) << Trace();
    EXPECT_EQ(bot_->ErrLines(), Lines{"pelnor: " + c.said + folder}) << Trace();
    notify.Drain();
    EXPECT_EQ(std::count(notify.got.begin(), notify.got.end(), "READY=1"), 0) << Trace();
    EXPECT_EQ(server_->Logins(kHeadlessBot), 0) << Trace();
    bot_.reset();
    fs::remove(dir_ / "notify");
    fs::remove_all(brain);
  }
}

}  // namespace
}  // namespace pelnor::testing
