// The brain file loader: the file read in pieces with its question index built
// on the way is either loaded with the lines that the format's rules give for
// the bytes (converted from UTF-8 when it was read as UTF-8), or refused with a
// reason naming the line, the brain left as it was; the indexed selection over
// the lines must choose as the literal one does; and saving what was loaded,
// in its encoding, must load back the same.
// Input: length byte and that many bytes of a message to answer, then the file.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/brain/brain.h"
#include "app/brain/brain_error.h"
#include "app/brain/brain_file.h"
#include "app/brain/selection.h"
#include "app/brain/selection_fast.h"
#include "app/brain/selection_reference.h"
#include "app/brain/selection_steps.h"
#include "fuzz/harness/fuzz_input.h"
#include "fuzz/harness/scratch_file.h"
#include "icq/codec/codepage.h"

namespace {

struct Choice {
  bool failed = false;
  pelnor::SelectionState state;
  std::string logged;
};

template <class Select>
Choice Run(Select select) {
  Choice c;
  pelnor::ReplyGenerator generator;
  try {
    c.logged = select(c.state, generator).questionLine;
  } catch (const pelnor::BotError&) {
    c.failed = true;
  }
  return c;
}

bool Same(const Choice& a, const Choice& b) {
  return a.failed == b.failed && a.logged == b.logged &&
         a.state.QuestionIndex == b.state.QuestionIndex &&
         a.state.AnswerCount == b.state.AnswerCount && a.state.AnswerIndex == b.state.AnswerIndex &&
         a.state.ReplyText == b.state.ReplyText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::FuzzInput in(data, size);
  const std::string message(in.Take(in.Byte()));
  const std::string_view file = in.Rest();
  static const pelnor::fuzz::ScratchFile scratch("brain.txt"), savedScratch("saved.txt");
  const std::string& path = scratch.path();
  const std::string& saved = savedScratch.path();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  pelnor::Brain brain;
  brain.Assign({"Q before"});
  try {
    pelnor::LoadBrainFile(path, brain);
  } catch (const pelnor::BrainFileError& e) {
    // Only a line can be to blame here (the file is there), and nothing changed.
    if (std::string(e.Reason()).rfind(icq::codepage::fromUtf8("строка "), 0) != 0) std::abort();
    if (brain.Lines() != std::vector<std::string>{"Q before"}) std::abort();
    if (brain.Encoding() != pelnor::BrainEncoding::kWindows1251) std::abort();
    return 0;
  }
  std::vector<std::string> split = pelnor::SplitBrainText(file);
  if (brain.Encoding() == pelnor::BrainEncoding::kWindows1251) {
    if (brain.Lines() != split) std::abort();
  } else {
    // Converted: back in UTF-8, every line is the file's, without the mark.
    if (brain.Encoding() == pelnor::BrainEncoding::kUtf8Bom) split.front().erase(0, 3);
    if (brain.Lines().size() != split.size()) std::abort();
    for (std::size_t i = 0; i < split.size(); ++i) {
      if (pelnor::EncodeBrainText(brain.Lines()[i], brain.Encoding()) != split[i]) std::abort();
    }
  }

  static pelnor::ReplySelector selector;
  const Choice fast = Run([&](auto& state, auto& generator) {
    return selector.Select(brain, message, state, generator);
  });
  const Choice literal = Run([&](auto& state, auto& generator) {
    return pelnor::SelectReplyReference(brain.Lines(), message, state, generator);
  });
  if (!Same(fast, literal)) std::abort();

  // Saved in the file's encoding and line ends, it reads back the same, with the
  // same encoding and ends.
  pelnor::WriteBrainFile(saved, brain.Lines(), brain.Encoding(), brain.LineEnds());
  pelnor::BrainEncoding again = pelnor::BrainEncoding::kWindows1251;
  pelnor::LineEnd ends = pelnor::LineEnd::kCrLf;
  if (pelnor::ReadBrainFile(saved, &again, &ends) != brain.Lines()) std::abort();
  if (again != brain.Encoding() || ends != brain.LineEnds()) std::abort();
  return 0;
}
