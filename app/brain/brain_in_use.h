#pragma once
// The brain the bot answers from, with what carries over from one answer to
// the next: the selector, the reply generator's draws and the question chosen
// before (an input that scores 0 is answered from it). Every user of the brain
// (the window, the network's messages, the terminal chat) answers through
// Respond and trains through the operations below, which take the positions
// they act on from an answer and refuse them once the lines have changed.
//
// Errors are BotErrors: a stale position NoLastAnswer, a brain file its
// BrainFileError; an operation that throws has changed nothing.
//
// Threading: one thread, as its owner; a call never yields, so a selection
// and a change of the lines never overlap.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/brain/answer.h"
#include "app/brain/brain.h"
#include "app/brain/selection.h"
#include "app/brain/selection_fast.h"

namespace pelnor {

// No message from the network can be longer (a FLAP's length is 16 bits); what
// one input costs the selection grows with its length.
inline constexpr std::size_t kMaxInputBytes = 65535;

class BrainInUse {
 public:
  BrainInUse();

  const Brain& brain() const { return brain_; }
  // For setting a brain up directly (tests, a benchmark): a change made here
  // makes the positions taken before it stale, as any other.
  Brain& brain() { return brain_; }
  ReplyGenerator& generator() { return generator_; }
  // The question an input scoring 0 is answered from.
  std::int32_t CarriedQuestion() const { return carried_; }

  // True while the brain holds a question line to answer from.
  bool CanAnswer() const { return !brain_.QuestionLines().empty(); }
  // A brain without a question line answers nothing; `hint` tells the reader
  // how to give the bot one (Windows-1251).
  void SetEmptyBrainHint(std::string hint) { emptyBrainHint_ = std::move(hint); }
  // "в мозгах нет вопросов — " and the hint.
  std::string EmptyBrainText() const;

  // Answers `input` (cut to kMaxInputBytes) from the best question, or from the
  // question chosen before when none scores above 0. Callers check CanAnswer
  // first: without a question the answer comes from the carried line, and a
  // carried line outside the brain throws ListIndexError.
  Answer Respond(const std::string& input);
  // The score of the last question compared by the last Respond, also when it
  // threw (the window shows it all the same); -1 when none was compared.
  int LastScore() const { return lastScore_; }
  // "у вопроса «Q ...» нет ответа" for the answer's question.
  std::string NoAnswerText(const Answer& answer) const;
  // Why `answer`, the last one given with the brain unchanged since, was chosen
  // (the chosen question with the next best ones); empty for any other.
  // Counting the runners-up takes time of its own: callers ask after the
  // answer is on its way.
  std::string Explain(const Answer& answer);

  // Training. The operations given positions throw NoLastAnswer and change
  // nothing when the positions are not of the brain as it stands (forgotten
  // ones, AnswerPositions{}, never are). Those that keep the answer usable
  // return its positions in the changed brain; after a delete they are
  // forgotten. `answerText` and `questionText` are the edits' texts.
  //
  // Replaces the answer line, or, when the question had no answer line, puts
  // the text right under the question, where it is the answer from then on.
  AnswerPositions FixAnswer(const AnswerPositions& at, const std::string& answerText);
  // Appended at the end; `keep` stays usable (no line moves).
  AnswerPositions AddAnswer(const AnswerPositions& keep, const std::string& answerText);
  AnswerPositions AddQuestionAndAnswer(const AnswerPositions& keep,
                                       const std::string& questionText,
                                       const std::string& answerText);
  // Throws QuestionWithoutAnswer when the question had no answer line.
  void DeleteAnswer(const AnswerPositions& at);
  // The question line with its answer lines up to the next question (lines of
  // other kinds stay). Returns the deleted lines, in order.
  std::vector<std::string> DeleteQuestion(const AnswerPositions& at);

  // The one way a brain file becomes the brain in use: read aside, checked
  // (RequireAnswers), swapped in, the positions forgotten. Throws the file's
  // BrainFileError (or other BotError) and changes nothing. A file that loads
  // with lines but cannot answer is taken all the same when `takeForEditing`,
  // told the reason, says so.
  void Load(const std::string& path,
            const std::function<bool(const std::string& reason)>& takeForEditing = nullptr);
  // The editor's lines become the brain; the positions are forgotten.
  void ApplyEdit(std::vector<std::string> lines);
  // In the encoding and line ends the brain was read in. Throws CannotCreateFile.
  void Save(const std::string& path);
  // The positions forgotten and nothing carried: the next input that scores 0
  // is answered from the first line, as after start-up.
  void Forget() { carried_ = 0; }

 private:
  AnswerPositions Current(AnswerPositions at) const;
  void RequireCurrent(const AnswerPositions& at) const;

  Brain brain_;
  ReplySelector selector_;
  ReplyGenerator generator_;
  std::int32_t carried_ = 0;
  int lastScore_ = -1;
  std::string emptyBrainHint_;
  // The last answer, for Explain: its input, its generation and the scan.
  std::string lastInput_;
  std::uint64_t lastGeneration_ = 0;
  bool lastKept_ = false;
  int lastBestScore_ = 0;
  std::int32_t lastQuestion_ = 0;
  std::vector<RankedQuestion> ranking_;
};

}  // namespace pelnor
