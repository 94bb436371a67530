#pragma once
// The editor window's operations on its own copy of the lines. `selected` is
// the selected line, -1 (or any index outside the list) when none. The edits'
// texts go in as BrainLine makes them, so no line ever holds a line break.

#include <string>
#include <vector>

namespace pelnor::editor {

using Lines = std::vector<std::string>;

// The menu items "Пометить вопросом", "Пометить ответом", "Удалить",
// "Снять разметку везде", "Пометить все что не Q как А" and "Удалить вопр. и
// все ответы".
void MarkQuestion(Lines& lines, int selected);
void MarkAnswer(Lines& lines, int selected);
void DeleteLine(Lines& lines, int selected);
void Unmark(Lines& lines, int selected);
void MarkRestAsAnswers(Lines& lines);
void DeleteBlock(Lines& lines, int selected);
// The selected line without its first two bytes (the question edit's text on
// a click); empty when none is selected.
std::string SelectedText(const Lines& lines, int selected);
// The training buttons "Исправить ответ", "Добавить ответ" and "Добавить
// вопрос и ответ-из-edita", with the edits' texts.
void FixAnswer(Lines& lines, int selected, const std::string& answerText);
void AddAnswer(Lines& lines, int selected, const std::string& answerText);
void AddQuestionAndAnswer(Lines& lines, const std::string& questionText,
                          const std::string& answerText);

}  // namespace pelnor::editor
