#pragma once
// The main window's presenter: its steps on the brain in use (brain_in_use.h),
// one member per handler, around the one answering call and the training
// operations. It holds the brain in use and the positions the training
// buttons act on (those of the last answer the window showed, typed or from
// the network), and shows what happens through a ChatView (chat_view.h), the
// window's fields and log; it knows no widget. A member throws BotError where
// the handler stops with an error, after the steps before it are done; the
// window shows what() in a message box and goes on.
//
// Threading: the GUI thread only, as the window. A selection never yields to
// the event loop and never runs nested. It runs to completion, so a second
// input waits in the window's event queue, and training, loading, the
// editor's apply and closing are events that run before or after a selection,
// never during it. The indexed selection keeps that wait short at any size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/chat_view.h"
#include "app/brain/brain.h"
#include "app/brain/brain_in_use.h"
#include "app/brain/selection.h"

namespace pelnor {

class ChatPresenter {
 public:
  explicit ChatPresenter(ChatView& view);

  BrainInUse& inUse() { return inUse_; }
  Brain& brain() { return inUse_.brain(); }
  const Brain& brain() const { return inUse_.brain(); }
  // What the last steps left, as the window's fields had it: the input, the
  // positions and the reply (with its marker after SelectReply).
  const SelectionState& state() const { return state_; }
  ReplyGenerator& generator() { return inUse_.generator(); }

  // The selection: logs the chosen question line, shows the score of the last
  // question compared and sets the state (ReplyText keeps its marker).
  void SelectReply(const std::string& input);

  // Off by default. On: every local chat ends with the view's ShowExplanation
  // (why the answer was chosen). The choice itself does not change.
  void SetExplain(bool on) { explain_ = on; }
  bool Explain() const { return explain_; }

  // FormCreate steps 2-4: load the brain as BrainInUse::Load does, show the
  // line count, clear the log. A brain that does not load throws its
  // BrainFileError after the count (0) is shown and the log cleared all the
  // same, as StartEmpty does.
  void Startup(const std::string& brainPath);
  // The start without a brain file: the count (0) shown and the log cleared.
  void StartEmpty();

  // A brain without a question line (empty, say) answers nothing: the bot says
  // so, in Russian, once per input. `hint` tells the reader of that line how to
  // give the bot a brain (Windows-1251); the window's button by default.
  void SetEmptyBrainHint(std::string hint) { inUse_.SetEmptyBrainHint(std::move(hint)); }
  // True while the brain holds a question line to answer from.
  bool CanAnswer() const { return inUse_.CanAnswer(); }
  // "в мозгах нет вопросов — " and the hint.
  std::string EmptyBrainText() const { return inUse_.EmptyBrainText(); }

  // eOutKeyPress on Enter: log, Edit4, InText, select, log, Edit2, log. A text
  // longer than kMaxInputBytes is taken as its first kMaxInputBytes bytes, so one
  // pasted line cannot cost without bound. Without a question in the brain the
  // input is logged and followed by "Без ответа: " and EmptyBrainText(). When
  // the line picked for the chosen question is not an answer line (the
  // question has none), the last line is "Без ответа: " and NoAnswerText(),
  // and Edit2 is emptied.
  void LocalChat(const std::string& text);
  // "у вопроса «Q ...» нет ответа" for the question chosen last.
  std::string NoAnswerText() const;

  // A message from the network that the brain answered (the message handler
  // logs and sends it): Edit4 shows the message, Edit2 the reply (emptied
  // when the question has none), the score field the last score, and the
  // training buttons act on this answer from now on. A non-empty
  // `explanation` is shown.
  void ShowMessageAnswer(const std::string& msg, const Answer& answer,
                         const std::string& explanation);

  // The buttons that act on the last answer's positions (Button2, Button7,
  // Button3) throw NoLastAnswer and change nothing while those positions are
  // forgotten: before the first answer, after a load or an applied edit, and
  // after either delete button, until the next answer, since they would hit
  // unrelated lines. After a selection that found no answer line, "Исправить
  // ответ" adds the answer right under the question and "Удалить текущий
  // ответ" throws QuestionWithoutAnswer. "Удалить вопрос" deletes the question
  // line with the answer lines up to the next question (lines of other kinds
  // stay) and logs them between "Удалено...{" and "}Удалено все...".
  void FixAnswer();             // Button2Click
  void AddAnswer();             // Button4Click
  void AddQuestionAndAnswer();  // Button6Click
  void DeleteAnswer();          // Button7Click
  void DeleteQuestion();        // Button3Click

  // Button5Click step 3: reads the file into a new list and replaces the brain
  // only when it loads as BrainInUse::Load takes it (a question it can answer).
  // Throws a BotError saying why and that the brain stayed as it was, and
  // changes nothing then. A replaced brain forgets the last answer's positions;
  // the line count is shown. A file that loads with lines but cannot answer (a
  // file of missed questions, or questions marked without answers yet) is
  // taken all the same, for marking in the editor, when `takeForEditing` is
  // given and, told the reason (BrainFileError::Reason), says so.
  void LoadBrain(const std::string& path,
                 const std::function<bool(const std::string& reason)>& takeForEditing = nullptr);
  // Button9Click step 3, in the encoding and line ends the brain was read in;
  // the brain is then unchanged. Throws CannotCreateFile.
  void SaveBrain(const std::string& path);
  // "Применить" of the editor: the edited lines become the brain, which forgets
  // the last answer's positions; the line count is shown.
  void ApplyEdit(std::vector<std::string> lines);
  void PageChanged();  // PageControl1Change
  // True while the training buttons know which answer was given last.
  bool HasLastAnswer() const { return last_.generation == inUse_.brain().Generation(); }

 private:
  // While explaining, the last answer's explanation to the view.
  void ExplainLast();
  void ForgetLastAnswer();
  // The positions of `at` into state_, as the selection left them.
  void Mirror(const AnswerPositions& at);

  ChatView& view_;
  BrainInUse inUse_;
  SelectionState state_;
  Answer answer_;        // the last answer given
  AnswerPositions last_;  // what the training buttons act on
  bool explain_ = false;
};

}  // namespace pelnor
