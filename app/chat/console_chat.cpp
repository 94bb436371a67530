#include "app/chat/console_chat.h"

#include <chrono>
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>

#include "app/brain/brain_in_use.h"
#include "app/brain/brain_file.h"
#include "app/core/bot_error.h"
#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor {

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
  // One line each, as every log (OneLogLine): a line of the input or of the
  // brain may hold control characters that would steer the terminal.
  const auto say = [&](const std::string& line) {
    out << icq::codepage::toUtf8(OneLogLine(line)) << '\n';
  };
  // A line the chat writes of its own, after the time.
  const auto sayOwn = [&](const std::string& line) {
    say(LogStamp(std::chrono::system_clock::now()) + line);
  };
  BrainInUse brain;
  brain.SetEmptyBrainHint(
      icq::codepage::fromUtf8("укажите файл мозгов: pelnor --chat --brain ФАЙЛ"));
  try {
    if (!brainPath.empty()) brain.Load(brainPath);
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
  const std::string noAnswer = icq::codepage::fromUtf8("Без ответа: ");
  // The window's exchange: the input, the question line, the input again and
  // the answer, or why there is none.
  AnswerChatLines(in, out, err, [&](const std::string& line) {
    const std::string text = icq::codepage::fromUtf8(line).substr(0, kMaxInputBytes);
    say(text);
    if (!brain.CanAnswer()) {
      sayOwn(noAnswer + brain.EmptyBrainText());
      return;
    }
    const Answer answer = brain.Respond(text);
    say(answer.questionLine);
    say(answer.input);
    if (answer.reply) {
      say(*answer.reply);
    } else {
      sayOwn(noAnswer + brain.NoAnswerText(answer));
    }
    if (explain) say(brain.Explain(answer));
  });
  return 0;
}

}  // namespace pelnor
