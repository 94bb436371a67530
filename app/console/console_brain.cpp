/*
 * Adapts the brain in use to the console: page texts are converted from UTF-8 to Windows-1251 on
 * the way in and back on the way out. Each edit first checks its input, then changes the brain
 * through BrainInUse; changes and deletes then check CanEverAnswer and undo the edit when it
 * fails. A successful edit ends in Forget, dropping the carried question position. Save and Reload
 * turn failures into messages, and Explain rescans the input without changing the brain or its
 * carried question.
 */
#include "app/console/console_brain.h"

#include <algorithm>
#include <utility>

#include "app/brain/brain_in_use.h"
#include "app/brain/brain_file.h"
#include "app/brain/brain_text.h"
#include "app/brain/editor_ops.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/brain/selection_fast.h"
#include "app/core/bot_error.h"
#include "icq/codec/codepage.h"

namespace pelnor::console {

namespace {

std::string In(const std::string& utf8) {
  return icq::codepage::fromUtf8(utf8);
}

std::string Out(const std::string& cp1251) {
  return icq::codepage::toUtf8(cp1251);
}

// A brain must keep answering: the doors that load one refuse it otherwise.
constexpr const char* kNothingLeft =
    "После этой правки мозгам нечем было бы отвечать (не осталось вопроса с ответом): "
    "правка не сделана.";

// True for empty text too, so an empty form field counts as blank.
bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

ConsoleBrain::ConsoleBrain(BrainInUse& brain, std::string path, std::function<bool()> reload)
    : inUse_(brain), path_(std::move(path)), reload_(std::move(reload)) {}

std::int32_t ConsoleBrain::Count() const {
  return inUse_.brain().Count();
}

bool ConsoleBrain::Unsaved() const {
  return inUse_.brain().Changed();
}

std::vector<BrainLineView> ConsoleBrain::Search(const std::string& needle, std::size_t max) const {
  const std::string wanted = In(needle);
  std::vector<BrainLineView> found;
  const auto& lines = inUse_.brain().Lines();
  // Matching is by bytes of the Windows-1251 text, so case must match; the loop stops once `max`
  // lines are found, and an empty needle takes lines from the first one on.
  for (std::size_t i = 0; i < lines.size() && found.size() < max; ++i) {
    if (wanted.empty() || lines[i].find(wanted) != std::string::npos)
      found.push_back({static_cast<std::int32_t>(i), Out(lines[i])});
  }
  return found;
}

void ConsoleBrain::Forget() {
  // The question carried over names a line of the brain before the edit.
  inUse_.Forget();
}

std::string ConsoleBrain::AddQuestionAndAnswer(const std::string& question,
                                               const std::string& answer) {
  if (Blank(question)) return "Впишите вопрос: пустой вопрос не добавлен.";
  if (Blank(answer)) return "Впишите ответ: вопрос без ответа не добавлен.";
  Brain& brain = inUse_.brain();
  editor::Lines added;
  editor::AddQuestionAndAnswer(added, In(question), In(answer));
  // The same question already there (one the brain had no answer for, say):
  // the answer goes under it, or the earlier line would still win the choice.
  const auto& lines = brain.Lines();
  // std::find takes the first line identical byte for byte to added[0]; the new answer is inserted
  // right after it, above that question's existing answers.
  const auto same = std::find(lines.begin(), lines.end(), added[0]);
  if (same != lines.end()) {
    brain.Insert(static_cast<std::int32_t>(same - lines.begin()) + 1, std::move(added[1]));
  } else {
    for (std::string& line : added) brain.Add(std::move(line));
  }
  Forget();
  return "";
}

std::string ConsoleBrain::ChangeLine(std::int32_t index, const std::string& shown,
                                     const std::string& text) {
  Brain& brain = inUse_.brain();
  // The index and the shown text together catch a page that is out of date, where another edit has
  // since moved or changed the line.
  if (index < 0 || index >= brain.Count() || brain.Get(index) != In(shown))
    return "Мозги изменились, пока страница была открыта: найдите строку заново.";
  if (Blank(text)) return "Пустую строку не записать: чтобы убрать строку, удалите её.";
  std::string line = BrainLine(In(text));
  // A question stays a question and an answer an answer when typed without its marker.
  const std::string& before = brain.Get(index);
  // Only a new text with no marker of its own borrows one: the first two bytes of the old line are
  // put in front of it.
  if ((IsQuestionLine(before) || IsAnswerLine(before)) && !IsQuestionLine(line) &&
      !IsAnswerLine(line)) {
    line = std::string(before, 0, 2) + line;
  }
  // `before` refers to the line stored in the brain, which Put replaces, so the old text is copied
  // first for a possible rollback.
  const std::string old = before;
  brain.Put(index, std::move(line));
  // The change is made first and put back when no question with an answer would remain, so a
  // refused change leaves the line as it was.
  if (!CanEverAnswer(brain)) {
    brain.Put(index, old);
    return kNothingLeft;
  }
  Forget();
  return "";
}

std::string ConsoleBrain::DeleteLine(std::int32_t index, const std::string& shown) {
  Brain& brain = inUse_.brain();
  if (index < 0 || index >= brain.Count() || brain.Get(index) != In(shown))
    return "Мозги изменились, пока страница была открыта: найдите строку заново.";
  const std::string old = brain.Get(index);
  brain.Delete(index);
  // Inserting the old text back at the same index restores the line order as it was before the
  // delete.
  if (!CanEverAnswer(brain)) {
    brain.Insert(index, old);
    return kNothingLeft;
  }
  Forget();
  return "";
}

std::string ConsoleBrain::Save() {
  try {
    inUse_.Save(path_);
  } catch (const BotError& e) {
    return Out(e.what()) + ": мозги не сохранены, отвечают несохранённые.";
  }
  return "";
}

std::string ConsoleBrain::Reload(bool discard) {
  if (Unsaved() && !discard)
    return "В мозгах есть несохранённые изменения: сохраните их или отметьте «отбросить их» "
           "и перечитайте снова.";
  if (!reload_()) return "Файл мозгов не принят (причина в журнале): отвечают прежние мозги.";
  return "";
}

std::string ConsoleBrain::Explain(const std::string& input) const {
  const Brain& brain = inUse_.brain();
  if (brain.QuestionLines().empty()) return "В мозгах нет вопросов.";
  ReplySelector selector;
  std::vector<RankedQuestion> ranking;
  // The input is cut to kMaxInputBytes after conversion to Windows-1251, as the terminal chat cuts
  // it before Respond.
  const std::string text = In(input).substr(0, kMaxInputBytes);
  // The ranking is asked for kRunnersUp + 1 entries; the loop below skips entry 0 and lists the
  // rest as runners-up.
  const QuestionScan scan = selector.Scan(brain, text, &ranking, kRunnersUp + 1);
  Explanation e;
  if (scan.bestIndex < 0) {
    // Nothing scored: the bot answers from the question it chose last.
    e.kept = true;
    // The carried question is only read here; a position outside the brain gives an empty chosen
    // line.
    const std::int32_t last = inUse_.CarriedQuestion();
    e.chosenLine = last >= 0 && last < brain.Count() ? brain.Get(last) : std::string();
  } else {
    e.chosenLine = brain.Get(scan.bestIndex);
    e.chosenScore = scan.bestScore;
    for (std::size_t i = 1; i < ranking.size(); ++i)
      e.runnersUp.emplace_back(brain.Get(ranking[i].line), ranking[i].score);
  }
  return Out(ExplanationText(e));
}

}  // namespace pelnor::console
