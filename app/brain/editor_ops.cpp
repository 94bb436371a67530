/*
 * Edits the editor's list of lines in place at a selected row. Each operation taking `selected`
 * does nothing, or falls back to an end of the list, when the row is outside it. Markers are a
 * letter and a space. Switching kinds rewrites only the letter, while marking a plain line inserts
 * the two characters and unmarking erases them.
 */
#include "app/brain/editor_ops.h"

#include "app/brain/line_kind.h"

namespace pelnor::editor {
namespace {

// Rejects negative rows and rows at or past lines.size().
bool Valid(const Lines& lines, int selected) {
  return selected >= 0 && static_cast<std::size_t>(selected) < lines.size();
}

std::string& At(Lines& lines, int selected) {
  return lines[static_cast<std::size_t>(selected)];
}

}  // namespace

void MarkQuestion(Lines& lines, int selected) {
  if (!Valid(lines, selected)) return;
  std::string& line = At(lines, selected);
  if (IsQuestionLine(line)) return;
  // An answer line keeps its text and only its letter changes. Any other line, a note included,
  // gets "Q " in front.
  if (IsAnswerLine(line)) {
    line[0] = 'Q';
  } else {
    line.insert(0, "Q ");
  }
}

void MarkAnswer(Lines& lines, int selected) {
  if (!Valid(lines, selected)) return;
  std::string& line = At(lines, selected);
  if (IsAnswerLine(line)) return;
  if (IsQuestionLine(line)) {
    line[0] = 'A';
  } else {
    line.insert(0, "A ");
  }
}

void DeleteLine(Lines& lines, int selected) {
  if (Valid(lines, selected)) lines.erase(lines.begin() + selected);
}

void Unmark(Lines& lines, int selected) {
  if (!Valid(lines, selected)) return;
  std::string& line = At(lines, selected);
  // Removes the letter and its space. A line of another kind stays as it is.
  if (IsQuestionLine(line) || IsAnswerLine(line)) line.erase(0, 2);
}

void MarkRestAsAnswers(Lines& lines) {
  // Starts at 1, so the first line is never marked. Questions, answers and notes are left alone.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (!IsQuestionLine(line) && !IsAnswerLine(line) && !IsNoteLine(line)) line.insert(0, "A ");
  }
}

// Removes the selected line, whatever its kind, with the answer lines right after it, stopping at
// the first line of another kind.
void DeleteBlock(Lines& lines, int selected) {
  if (!Valid(lines, selected)) return;
  const auto first = lines.begin() + selected;
  auto last = first + 1;
  while (last != lines.end() && IsAnswerLine(*last)) ++last;
  lines.erase(first, last);
}

std::string SelectedText(const Lines& lines, int selected) {
  if (!Valid(lines, selected)) return {};
  return std::string(WithoutMarker(lines[static_cast<std::size_t>(selected)]));
}

void FixAnswer(Lines& lines, int selected, const std::string& answerText) {
  if (Valid(lines, selected)) {
    At(lines, selected) = "A " + BrainLine(answerText);
  } else {
    lines.push_back("A " + BrainLine(answerText));
  }
}

void AddAnswer(Lines& lines, int selected, const std::string& answerText) {
  // Inserts just below the selected row (row 2 puts it at 3). Without a valid row, it goes to the
  // very top.
  const std::size_t at = Valid(lines, selected) ? static_cast<std::size_t>(selected) + 1 : 0;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "A " + BrainLine(answerText));
}

void AddQuestionAndAnswer(Lines& lines, const std::string& questionText, const std::string& answerText) {
  lines.push_back("Q " + BrainLine(questionText));
  lines.push_back("A " + BrainLine(answerText));
}

}  // namespace pelnor::editor
