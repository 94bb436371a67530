/*
 * Tests the console chat loop: each input line, whether it ends in CRLF or LF, is answered from a
 * brain file and the output is written in UTF-8. Errors go to the error stream while the loop
 * carries on and still returns 0.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/core/brain_file.h"
#include "app/core/console_chat.h"
#include "fake_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using testing::TempDir;

TEST(ConsoleChat, AnswersEachLineInUtf8) {
  TempDir dir;
  const auto path = dir.File("brain.txt");
  // Cp puts the lines in the brain's own encoding, while the console side reads and writes UTF-8.
  WriteBrainFile(path, {"Q hi", "A hello", Cp("Q как дела"), Cp("A Отлично!")});
  std::istringstream in("hi\r\nКАК ДЕЛА\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, path), 0);
  EXPECT_EQ(out.str(),
            "hi\nQ hi\nhi\nhello\n"
            "КАК ДЕЛА\nQ как дела\nКАК ДЕЛА\nОтлично!\n");
  EXPECT_EQ(err.str(), "");
}

TEST(ConsoleChat, ReportsErrorsAndGoesOn) {
  TempDir dir;
  const auto missing = dir.File("нет.txt");
  std::istringstream in("hi\nyo\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsoleChat(in, out, err, missing), 0);
  // The failed load is reported once; then each input line fails on the empty brain but is still
  // echoed to out.
  EXPECT_EQ(err.str(), "Cannot open file " + missing +
                           "\nList index out of bounds (0)\nList index out of bounds (0)\n");
  EXPECT_EQ(out.str(), "hi\nyo\n");
}

}  // namespace
}  // namespace pelnor
