// Without a window, the bot's events become the lines an operator reads: the
// states in the window's words on standard error, the log on standard output,
// the reasons and refusals with the errors.
#include "app/headless/headless_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output_lines.h"

namespace pelnor {
namespace {

using testing::Lines;
using testing::LinesOf;

// Each phase in the loop is fed once, in order, and the lines on standard error are checked
// against it. The two Countdowns right after Dropped add no line, because the title they would
// show is the one already shown. The Countdown after the second Connecting does print the title,
// because the title has changed. The second Offline repeats only "Подключится", not its title.
TEST(HeadlessView, StatesAreSaidInTheWindowsWordsTheTitleOnlyWhenItChanges) {
  std::ostringstream out, err;
  HeadlessView view(out, err);
  view.ConnectionChanged({ConnectionPhase::Start, 0, ""});  // the start is not news
  // No line comes out here: the first expected line is the one Connecting gives.
  view.ReportStates();
  EXPECT_FALSE(view.Online());
  for (const ConnectionPhase phase :
       {ConnectionPhase::Connecting, ConnectionPhase::Online, ConnectionPhase::Dropped,
        ConnectionPhase::Countdown, ConnectionPhase::Countdown, ConnectionPhase::LoggedOff,
        ConnectionPhase::Connecting, ConnectionPhase::Countdown, ConnectionPhase::Offline,
        ConnectionPhase::Offline}) {
    view.ConnectionChanged({phase, 0, ""});
    // Online() follows the last phase given. It is true only right after Online and false again
    // from Dropped on.
    EXPECT_EQ(view.Online(), phase == ConnectionPhase::Online);
  }
  EXPECT_FALSE(view.Online());
  EXPECT_EQ(LinesOf(err.str()), (Lines{
                                    "pelnor: state: Tuglin подключается",
                                    "pelnor: state: Подключено!",
                                    "pelnor: state: Tuglin в сети",
                                    "pelnor: state: Обрыв!",
                                    "pelnor: state: Tuglin обрыв. подключаемся",
                                    "pelnor: state: Отключено",
                                    "pelnor: state: Tuglin подключается",
                                    "pelnor: state: Tuglin обрыв. подключаемся",
                                    "pelnor: state: Tuglin не в сети",
                                    "pelnor: state: Подключится",
                                    "pelnor: state: Подключится",
                                }));
  // States never go to the log stream.
  EXPECT_EQ(out.str(), "");
}

// Own, Connection and Exchange entries go to standard output as their bare text. An Error entry
// and each refusal go to standard error behind "pelnor: ".
TEST(HeadlessView, ReasonsAndRefusalsGoWithTheErrorsTheRestToTheLog) {
  std::ostringstream out, err;
  HeadlessView view(out, err);
  Lines ends;
  view.onRefused = [&] { ends.push_back("refused"); };
  view.onAccountInUse = [&] { ends.push_back("in use"); };
  view.Logged({LogKind::Own, "own"});
  view.Logged({LogKind::Connection, "story"});
  view.Logged({LogKind::Exchange, "123 hi"});
  view.Logged({LogKind::Error, "reason"});
  view.Refused({RefusalKind::LoginRefused, "wrong"});
  view.Refused({RefusalKind::AccountInUse, "taken"});
  EXPECT_EQ(LinesOf(out.str()), (Lines{"own", "story", "123 hi"}));
  EXPECT_EQ(LinesOf(err.str()), (Lines{"pelnor: reason", "pelnor: wrong", "pelnor: taken"}));
  // Each refusal kind calls its own callback once, in the order the refusals came: LoginRefused
  // calls onRefused and AccountInUse calls onAccountInUse.
  EXPECT_EQ(ends, (Lines{"refused", "in use"}));
}

}  // namespace
}  // namespace pelnor
