#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/brain/brain_file.h"
#include "app/chat/console_chat.h"
#include "brain/fake_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using testing::TempDir;

TEST(ConsoleChat, AnswersEachLineInUtf8) {
  TempDir dir;
  const auto path = dir.File("brain.txt");
  WriteBrainFile(path, {"Q hi", "A hello", Cp("Q как дела"), Cp("A Отлично!")});
  std::istringstream in("hi\r\nКАК ДЕЛА\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, path), 0);
  EXPECT_EQ(out.str(),
            "hi\nQ hi\nhi\nhello\n"
            "КАК ДЕЛА\nQ как дела\nКАК ДЕЛА\nОтлично!\n");
  EXPECT_EQ(err.str(), "");
}

// Asked for, each exchange ends with why that answer was chosen, also one
// without an answer line.
TEST(ConsoleChat, ExplainsEachExchangeWhenAsked) {
  static const std::regex stamp("(^|\n)\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ");
  TempDir dir;
  const auto path = dir.File("brain.txt");
  WriteBrainFile(path, {"Q hi", "A hello", "Q high", "A hey", "Q zz", "Q x", "A y"});
  std::istringstream in("hi\nzz\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, path, true), 0);
  EXPECT_EQ(std::regex_replace(out.str(), stamp, "$1@ "),
            "hi\nQ hi\nhi\nhello\nПочему: 46 «Q hi»; затем 33 «Q high»\n"
            "zz\nQ zz\nzz\n@ Без ответа: у вопроса «Q zz» нет ответа\nПочему: 46 «Q zz»\n");
  EXPECT_EQ(err.str(), "");
}

// A brain that is refused ends the chat before any line, with the reason and
// the exit code of the headless start.
TEST(ConsoleChat, ARefusedBrainEndsTheChatWithItsReason) {
  TempDir dir;
  const auto missing = dir.File("нет.txt");
  std::istringstream in("hi\nyo\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, missing), 4);
  EXPECT_EQ(err.str(), "Мозги «" + missing + "»: файла нет\n");
  EXPECT_EQ(out.str(), "");
}

// Without a brain at all, each line is told why it gets no answer, with the
// way to a brain, after the time ("@ " here); a question without an answer
// line is named.
TEST(ConsoleChat, LinesWithoutAnAnswerAreToldWhy) {
  static const std::regex stamp("(^|\n)\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ");
  std::istringstream in("hi\nyo\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, ""), 0);
  const std::string none =
      "@ Без ответа: в мозгах нет вопросов — укажите файл мозгов: pelnor --chat --brain ФАЙЛ\n";
  EXPECT_EQ(std::regex_replace(out.str(), stamp, "$1@ "), "hi\n" + none + "yo\n" + none);

  TempDir dir;
  const auto path = dir.File("brain.txt");
  WriteBrainFile(path, {"Q hi", "Q yo", "A there"});
  std::istringstream again("hi\n");
  std::ostringstream answered;
  EXPECT_EQ(RunConsoleChat(again, answered, err, path), 0);
  EXPECT_EQ(std::regex_replace(answered.str(), stamp, "$1@ "),
            "hi\nQ hi\nhi\n@ Без ответа: у вопроса «Q hi» нет ответа\n");
  EXPECT_EQ(err.str(), "");
}

// One input line must not cost without bound: a longer one is cut at the longest
// message the network can bring, and said so.
TEST(ConsoleChat, ALineLongerThanAnyMessageIsCutAndSaid) {
  TempDir dir;
  const auto path = dir.File("brain.txt");
  WriteBrainFile(path, {"Q hi", "A hello", "Q yo", "A there"});
  const std::string longLine = "hi" + std::string(kMaxChatLineBytes + 1000, 'x');
  std::istringstream in(longLine + "\nyo\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, path), 0);
  const std::string cut = longLine.substr(0, kMaxChatLineBytes);
  EXPECT_EQ(out.str(), cut + "\nQ hi\n" + cut + "\nhello\nyo\nQ yo\nyo\nthere\n");
  EXPECT_EQ(err.str(), "Строка длиннее 65535 байт: ответ на её первые 65535 байт\n");
}

// Any error on one line (out of memory, say) answers that line with a message and
// the chat goes on.
TEST(ConsoleChat, AnErrorOfAnyKindEndsOnlyItsLine) {
  std::istringstream in("one\ntwo\nthree\nfour");
  std::ostringstream out, err;
  std::vector<std::string> answered;
  AnswerChatLines(in, out, err, [&](const std::string& line) {
    if (line == "two") throw std::bad_alloc();
    if (line == "three") throw 42;
    answered.push_back(line);
  });
  EXPECT_EQ(answered, std::vector<std::string>({"one", "four"}));
  EXPECT_EQ(err.str(),
            "Строка осталась без ответа: std::bad_alloc\nСтрока осталась без ответа\n");
}

}  // namespace
}  // namespace pelnor
