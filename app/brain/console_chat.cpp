#include "app/brain/console_chat.h"

#include <chrono>
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>

#include "app/brain/bot.h"
#include "app/brain/brain_file.h"
#include "app/core/bot_error.h"
#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

class ConsoleView : public BotView {
 public:
  explicit ConsoleView(std::ostream& out) : out_(out) {}
  // One line each, as every log (OneLogLine): a line of the input or of the
  // brain may hold control characters that would steer the terminal.
  void AppendLog(const std::string& line) override {
    out_ << icq::codepage::toUtf8(OneLogLine(line)) << '\n';
  }
  void AppendOwnLog(const std::string& line) override {
    AppendLog(LogStamp(std::chrono::system_clock::now()) + line);
  }
  void ShowScore(int) override {}
  void ShowLineCount(int32_t) override {}
  std::string QuestionEdit() const override { return question_; }
  void SetQuestionEdit(const std::string& text) override { question_ = text; }
  std::string AnswerEdit() const override { return answer_; }
  void SetAnswerEdit(const std::string& text) override { answer_ = text; }
  void ShowExplanation(const std::string& text) override { AppendLog(text); }

 private:
  std::ostream& out_;
  std::string question_, answer_;
};

}  // namespace

namespace {

// One line of at most `limit` bytes; the rest of a longer one is skipped and
// `cut` set. False at the end of the input.
bool ReadLine(std::istream& in, std::string& line, std::size_t limit, bool& cut) {
  line.clear();
  cut = false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
}

}  // namespace

void AnswerChatLines(std::istream& in, std::ostream& out, std::ostream& err,
                     const std::function<void(const std::string& line)>& answer) {
  std::string line;
  bool cut = false;
  while (ReadLine(in, line, kMaxChatLineBytes, cut)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (cut) {
      err << "Строка длиннее " << kMaxChatLineBytes << " байт: ответ на её первые "
          << kMaxChatLineBytes << " байт\n";
    }
    try {
      answer(line);
    } catch (const BotError& e) {
      err << icq::codepage::toUtf8(OneLogLine(e.what())) << '\n';
    } catch (const std::exception& e) {
      err << "Строка осталась без ответа: " << e.what() << '\n';
    } catch (...) {
      err << "Строка осталась без ответа\n";
    }
    out.flush();
  }
}

int RunConsoleChat(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& brainPath, bool explain, const std::string& origin) {
  ConsoleView view(out);
  Bot bot(view);
  bot.SetExplain(explain);
  bot.SetEmptyBrainHint(icq::codepage::fromUtf8("укажите файл мозгов: pelnor --chat --brain ФАЙЛ"));
  try {
    if (!brainPath.empty()) bot.inUse().Load(brainPath);
    if (!origin.empty()) {
      err << icq::codepage::toUtf8(
                 OneLogLine(LogStamp(std::chrono::system_clock::now()) + origin))
          << '\n';
    }
  } catch (const BotError& e) {
    // As the headless bot: a brain that answers nobody ends the start.
    err << icq::codepage::toUtf8(OneLogLine(e.what())) << '\n';
    return kExitBrainRefused;
  }
  AnswerChatLines(in, out, err,
                  [&](const std::string& line) { bot.LocalChat(icq::codepage::fromUtf8(line)); });
  return 0;
}

}  // namespace pelnor
