/*
 * Tests the editor's line operations on a plain vector of lines. The selection operations take a
 * selected index and must do nothing for -1 or for an index past the end. The button operations
 * handle -1 in their own way: FixAnswer appends and AddAnswer inserts at the top. The buttons also
 * turn CR, LF and zero bytes in their text into blanks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/brain/editor_ops.h"

namespace pelnor::editor {
namespace {

using Op = void (*)(Lines&, int);

// One table row: the operation, its input, the selected index and the expected lines.
struct LineCase {
  const char* name;
  Op op;
  Lines before;
  int selected;
  Lines after;
};

// MarkQuestion replaces an "A " marker and otherwise adds "Q " in front, so a bare "A" becomes "Q
// A". MarkAnswer replaces only "Q ", so "q hi" gains a prefix. DeleteBlock removes the selected
// line together with the A lines that follow it, up to the next other line.
TEST(EditorOps, SelectedLineOperations) {
  const LineCase cases[] = {
      {"question from answer", MarkQuestion, {"A hi"}, 0, {"Q hi"}},
      {"question from plain", MarkQuestion, {"hi"}, 0, {"Q hi"}},
      {"question stays", MarkQuestion, {"Q hi"}, 0, {"Q hi"}},
      {"question from short", MarkQuestion, {"A"}, 0, {"Q A"}},
      {"answer from question", MarkAnswer, {"x", "Q hi"}, 1, {"x", "A hi"}},
      {"answer from lower q", MarkAnswer, {"q hi"}, 0, {"A q hi"}},
      {"answer stays", MarkAnswer, {"A hi"}, 0, {"A hi"}},
      {"delete", DeleteLine, {"a", "b", "c"}, 1, {"a", "c"}},
      {"unmark only the selected", Unmark, {"Q hi", "A yo"}, 0, {"hi", "A yo"}},
      {"unmark plain", Unmark, {"S note"}, 0, {"S note"}},
      {"block", DeleteBlock, {"Q a", "A 1", "A 2", "Q b"}, 0, {"Q b"}},
      {"block at the end", DeleteBlock, {"Q b", "Q a", "A 1", "A 2"}, 1, {"Q b"}},
      {"block of a plain line", DeleteBlock, {"x", "A 1", "y", "A 2"}, 0, {"y", "A 2"}},
  };
  for (const auto& c : cases) {
    Lines lines = c.before;
    c.op(lines, c.selected);
    EXPECT_EQ(lines, c.after) << c.name;
    // Nothing selected, or a stale selection: nothing happens.
    for (int none : {-1, static_cast<int>(c.before.size())}) {
      lines = c.before;
      c.op(lines, none);
      EXPECT_EQ(lines, c.before) << c.name;
    }
  }
}

TEST(EditorOps, MarkRestAsAnswersSkipsTheFirstLineAndNotes) {
  Lines lines = {"hello", "Q hi", "there", "S note", "A yes", ""};
  MarkRestAsAnswers(lines);
  EXPECT_EQ(lines, Lines({"hello", "Q hi", "A there", "S note", "A yes", "A "}));
}

// The first two bytes are dropped whatever they are. A line of two bytes or fewer, or no
// selection, gives an empty string.
TEST(EditorOps, SelectedTextDropsTwoBytes) {
  const Lines lines = {"Q hi", "xyz", "x"};
  EXPECT_EQ(SelectedText(lines, 0), "hi");
  EXPECT_EQ(SelectedText(lines, 1), "z");
  EXPECT_EQ(SelectedText(lines, 2), "");
  EXPECT_EQ(SelectedText(lines, -1), "");
}

// FixAnswer at row 0 replaces the line with "A x", even though that line was a question, and
// appends with -1. AddAnswer inserts after the selected row, or at the top with -1.
// AddQuestionAndAnswer appends both lines, and an empty answer still gets "A ".
TEST(EditorOps, Buttons) {
  Lines lines = {"Q a", "A 1"};
  FixAnswer(lines, 0, "x");
  EXPECT_EQ(lines, Lines({"A x", "A 1"}));
  FixAnswer(lines, -1, "y");
  EXPECT_EQ(lines, Lines({"A x", "A 1", "A y"}));
  AddAnswer(lines, 0, "z");
  EXPECT_EQ(lines, Lines({"A x", "A z", "A 1", "A y"}));
  AddAnswer(lines, -1, "top");
  EXPECT_EQ(lines.front(), "A top");
  AddQuestionAndAnswer(lines, "q", "");
  EXPECT_EQ(lines, Lines({"A top", "A x", "A z", "A 1", "A y", "Q q", "A "}));
}

// An edit's line breaks and zero bytes would make more lines, or end the file,
// once the copy is saved and read again.
TEST(EditorOps, ButtonsTurnLineBreaksOfTheEditsIntoBlanks) {
  // The literal is split in two so that the zero escape and the digit 3 are not read as one octal
  // escape. That leaves six bytes, and CR, LF and the zero byte each become one blank.
  const std::string odd("1\r\n2\0" "3", 6);
  Lines lines = {"Q a", "A b"};
  FixAnswer(lines, 1, odd);
  AddAnswer(lines, 1, odd);
  AddQuestionAndAnswer(lines, odd, odd);
  EXPECT_EQ(lines, Lines({"Q a", "A 1  2 3", "A 1  2 3", "Q 1  2 3", "A 1  2 3"}));
}

}  // namespace
}  // namespace pelnor::editor
