#pragma once
// What the console does with the brain in use: search its lines, add a question
// with its answer, change or delete a line, save it to its file, read it again
// from the file, and explain which question a typed text would be answered
// from. Every use of the brain by the console is here.
//
// An edit changes the brain that answers at once, and forgets the positions of
// the last answer (they would name other lines now). A change or delete names
// the line by its number and its text as the page showed it: when the brain
// has changed under the page since, the edit is refused, and so is one that
// would leave no question with an answer (no door takes such a brain, and the
// bot would answer nobody). Texts come and go as
// UTF-8; inside they are Windows-1251, as every line of the brain.
//
// Edits return an empty text when done, else the refusal (Russian, UTF-8).
// Threading: the main thread, between two messages (the event loop's turn), so
// that an edit never falls inside a selection or a reload.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelnor {
class BrainInUse;
}

namespace pelnor::console {

struct BrainLineView {
  std::int32_t index = 0;  // from 0
  std::string text;        // UTF-8, as in the file (with its marker)
};

class ConsoleBrain {
 public:
  // `reload` reads the file again as SIGHUP does and says whether it took.
  ConsoleBrain(BrainInUse& brain, std::string path, std::function<bool()> reload);

  std::int32_t Count() const;
  const std::string& Path() const { return path_; }
  // True while the brain holds changes its file does not.
  bool Unsaved() const;
  // Lines holding `needle` (case as typed; all lines when empty), at most `max`.
  std::vector<BrainLineView> Search(const std::string& needle, std::size_t max) const;

  std::string AddQuestionAndAnswer(const std::string& question, const std::string& answer);
  std::string ChangeLine(std::int32_t index, const std::string& shown, const std::string& text);
  std::string DeleteLine(std::int32_t index, const std::string& shown);
  std::string Save();
  // Refused while the brain holds unsaved changes, unless `discard`: the page's
  // edits are not dropped unasked.
  std::string Reload(bool discard);
  // "Почему: 46 «Q hi»; затем ..." for `input`, or why there is none (UTF-8).
  std::string Explain(const std::string& input) const;

 private:
  void Forget();
  BrainInUse& inUse_;
  std::string path_;
  std::function<bool()> reload_;
};

}  // namespace pelnor::console
