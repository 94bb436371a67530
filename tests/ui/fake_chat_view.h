/*
 * Implements ChatView by recording rather than drawing: log lines, scores and line counts pile up
 * in public vectors in call order, and the two edits are plain strings the getters return.
 */
#pragma once
// A window stand-in that records what the chat presenter shows.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/chat_view.h"
#include "brain/fake_view.h"

namespace pelnor::testing {

class FakeView : public ChatView {
 public:
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ShowScore(int score) override { scores.push_back(score); }
  void ShowLineCount(int32_t count) override { lineCounts.push_back(count); }
  std::string QuestionEdit() const override { return edit4; }
  void SetQuestionEdit(const std::string& text) override { edit4 = text; }
  std::string AnswerEdit() const override { return edit2; }
  void SetAnswerEdit(const std::string& text) override { edit2 = text; }
  // Counting clears lets a test tell an emptied log from one never written.
  void ClearLog() override {
    log.clear();
    ++clears;
  }

  std::vector<std::string> log;
  std::vector<int> scores;
  std::vector<int32_t> lineCounts;
  std::string edit4, edit2;
  int clears = 0;
};

}  // namespace pelnor::testing
