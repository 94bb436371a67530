#pragma once
// The editor window's operations on its own copy of the lines. `selected` is
// the selected line, -1 (or any index outside the list) when none. The edits'
// texts go in as BrainLine makes them, so no line ever holds a line break.

#include <string>
#include <vector>

namespace pelnor::editor {

using Lines = std::vector<std::string>;

void MarkQuestion(Lines& lines, int selected);  // N1 "Пометить вопросом"
void MarkAnswer(Lines& lines, int selected);    // N2 "Пометить ответом"
void DeleteLine(Lines& lines, int selected);    // N3 "Удалить"
void Unmark(Lines& lines, int selected);        // ListMenu "Снять разметку везде"
void MarkRestAsAnswers(Lines& lines);  // Q1 "Пометить все что не Q как А"
void DeleteBlock(Lines& lines, int selected);  // Q2 "Удалить вопр. и все ответы"
// ListBox1Click: the line without its first two bytes; empty when none selected.
std::string ClickText(const Lines& lines, int selected);
void FixAnswer(Lines& lines, int selected, const std::string& edit2);  // Button3
void AddAnswer(Lines& lines, int selected, const std::string& edit2);  // Button4
void AddQuestionAndAnswer(Lines& lines, const std::string& edit4,
                          const std::string& edit2);  // Button6

}  // namespace pelnor::editor
