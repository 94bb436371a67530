/*
 * Runs the local chat over standard streams. ConsoleView implements BotView by printing each log
 * line converted from Windows-1251 to UTF-8 and by keeping the two edit texts in plain strings; it
 * drops the score and the line count. RunConsoleChat loads the brain, then converts each input
 * line to Windows-1251 and passes it to the bot's local chat.
 */
#include "app/core/console_chat.h"

#include <istream>
#include <ostream>

#include "app/core/bot.h"
#include "app/core/bot_error.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

class ConsoleView : public BotView {
 public:
  explicit ConsoleView(std::ostream& out) : out_(out) {}
  void AppendLog(const std::string& line) override { out_ << icq::codepage::toUtf8(line) << '\n'; }
  void ShowScore(int) override {}
  void ShowLineCount(int32_t) override {}
  std::string QuestionEdit() const override { return question_; }
  void SetQuestionEdit(const std::string& text) override { question_ = text; }
  std::string AnswerEdit() const override { return answer_; }
  void SetAnswerEdit(const std::string& text) override { answer_ = text; }
  // The explanation becomes one more printed log line.
  void ShowExplanation(const std::string& text) override { AppendLog(text); }

 private:
  std::ostream& out_;
  std::string question_, answer_;
};

}  // namespace

int RunConsoleChat(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& brainPath, bool explain) {
  ConsoleView view(out);
  Bot bot(view);
  bot.SetExplain(explain);
  try {
    bot.LoadBrain(brainPath);
  } catch (const BotError& e) {
    err << icq::codepage::toUtf8(e.what()) << '\n';
  }
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing CR makes CR LF input read the same as LF input.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      bot.LocalChat(icq::codepage::fromUtf8(line));
    } catch (const BotError& e) {
      err << icq::codepage::toUtf8(e.what()) << '\n';
    }
    // Flushing after every input makes each answer appear before the next line is read.
    out.flush();
  }
  return 0;
}

}  // namespace pelnor
