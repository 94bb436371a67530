/*
 * Converts between the brain's text file and its list of lines. Reading streams the file in pieces
 * through a BrainTextSplitter, and loading also builds a QuestionIndex line by line from the
 * splitter's hook. Both are handed to the brain together only after the whole file has been read.
 * Writing joins every line with CR LF and passes the bytes to ReplaceFile.
 */
#include "app/core/brain_file.h"

#include "app/core/bot_error.h"
#include "app/core/brain_text.h"
#include "app/core/file_io.h"
#include "app/core/line_kind.h"

namespace pelnor {

std::vector<std::string> SplitBrainText(std::string_view bytes) {
  BrainTextSplitter splitter;
  splitter.Feed(bytes);
  return splitter.Finish();
}

std::string JoinBrainText(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // Each line needs its own bytes plus two for CR LF, so one reserve covers the whole result:
  // lines "ab" and "" need 4 + 2 = 6 bytes.
  for (const auto& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

namespace {

// Feeds the file to the splitter in pieces, so a large brain is never held
// twice, as bytes and as lines. After the first piece, `scaleUp` gets the
// file's size over the piece's, for guessing how much to reserve.
template <typename ScaleUp>
void FeedFile(const std::string& path, BrainTextSplitter& splitter, ScaleUp scaleUp) {
  bool first = true;
  const bool ok = ReadFileInChunks(path, [&](std::string_view chunk, uint64_t fileSize) {
    splitter.Feed(chunk);
    // Only the first piece is scaled, and only when the file is larger than that piece, because a
    // file read in one piece needs no guess. The 1.05 adds a 5% margin: a 10 MiB file with a 1 MiB
    // first piece gives 10.5.
    if (first && fileSize > chunk.size())
      scaleUp(static_cast<double>(fileSize) / static_cast<double>(chunk.size()) * 1.05);
    first = false;
    return true;
  });
  if (!ok) throw CannotOpenFile(path);
}

std::size_t Scaled(std::size_t n, double scale) {
  // The n + 1 lets a first piece with no complete line still scale to something, and the + 16 is a
  // floor: n = 99 at scale 10.5 gives 1050 + 16 = 1066.
  return static_cast<std::size_t>(static_cast<double>(n + 1) * scale) + 16;
}

}  // namespace

std::vector<std::string> ReadBrainFile(const std::string& path) {
  BrainTextSplitter splitter;
  FeedFile(path, splitter,
           [&](double scale) { splitter.Reserve(Scaled(splitter.LineCount(), scale)); });
  return splitter.Finish();
}

void LoadBrainFile(const std::string& path, Brain& brain) {
  BrainTextSplitter splitter;
  QuestionIndex index;
  std::size_t questions = 0;
  std::size_t questionBytes = 0;
  // Runs as each line completes. `questions` follows the index's line count and `questionBytes`
  // sums only the question lines, and both feed the reserve guess.
  splitter.OnLine([&](std::size_t i, const std::string& line) {
    index.Append(i, line);
    questions = index.Lines().size();
    questionBytes += IsQuestionLine(line) ? line.size() : 0;
  });
  FeedFile(path, splitter, [&](double scale) {
    splitter.Reserve(Scaled(splitter.LineCount(), scale));
    index.Reserve(Scaled(questions, scale), Scaled(questionBytes, scale));
  });
  // The brain is touched only here, after FeedFile has returned, so a throw while reading leaves
  // it unchanged.
  brain.Assign(splitter.Finish(), std::move(index));
}

void WriteBrainFile(const std::string& path, const std::vector<std::string>& lines) {
  if (!ReplaceFile(path, JoinBrainText(lines))) throw CannotCreateFile(path);
}

}  // namespace pelnor
