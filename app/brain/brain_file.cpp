/*
 * Reads, loads, checks and writes brain files. ReadBrainFile and LoadBrainFile both stream the
 * file through a BrainTextSplitter by way of FeedFile. A line hook passes each completed line, in
 * its raw bytes, to the encoding guess, and after the first piece another hook reserves room from
 * the scaled size. LoadBrainFile also builds the question index during the stream, and drops it
 * when the lines must be converted. RequireAnswers checks a loaded brain with CanEverAnswer.
 * WriteBrainFile encodes the lines and hands the bytes to ReplaceFile.
 */
#include "app/brain/brain_file.h"

#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/brain_text.h"
#include "app/brain/line_kind.h"
#include "app/core/bot_error.h"
#include "app/core/file_io.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

std::vector<std::string> SplitBrainText(std::string_view bytes) {
  BrainTextSplitter splitter;
  splitter.Feed(bytes);
  return splitter.Finish();
}

namespace {

std::string_view Break(LineEnd ends) {
  return ends == LineEnd::kLf ? "\n" : "\r\n";
}

}  // namespace

// Sizes the result first so it is allocated once. Every line, the last one included, gets a break,
// and the splitter adds no empty line for a final break, so splitting the result gives the same
// lines back.
std::string JoinBrainText(const std::vector<std::string>& lines, LineEnd ends) {
  const std::string_view end = Break(ends);
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + end.size();
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes += line;
    bytes += end;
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
    // Runs only for the first piece, and only when the file is larger than it. A 10 MB file read
    // in 1 MB pieces gives 10 × 1.05 = 10.5.
    if (first && fileSize > chunk.size())
      scaleUp(static_cast<double>(fileSize) / static_cast<double>(chunk.size()) * 1.05);
    first = false;
    return true;
  });
  if (!ok) throw BrainFileError(icq::codepage::fromUtf8(path), 0, OpenFailure(path));
}

std::size_t Scaled(std::size_t n, double scale) {
  // n + 1 keeps the guess above zero when the first piece completed no line. 99 lines at scale
  // 10.5 reserve 100 × 10.5 + 16 = 1066.
  return static_cast<std::size_t>(static_cast<double>(n + 1) * scale) + 16;
}

}  // namespace

std::vector<std::string> ReadBrainFile(const std::string& path, BrainEncoding* encoding,
                                       LineEnd* ends) {
  BrainTextSplitter splitter;
  BrainEncodingGuess guess;
  splitter.OnLine([&](std::size_t, const std::string& line) { guess.Line(line); });
  FeedFile(path, splitter,
           [&](double scale) { splitter.Reserve(Scaled(splitter.LineCount(), scale)); });
  std::vector<std::string> lines = splitter.Finish();
  // Converts the lines according to the guess and throws naming the file. The out-parameters below
  // are written only after this succeeds.
  DecodeBrainLines(lines, guess.Result(), icq::codepage::fromUtf8(path));
  if (encoding != nullptr) *encoding = guess.Result();
  if (ends != nullptr) *ends = splitter.Ends();
  return lines;
}

void LoadBrainFile(const std::string& path, Brain& brain) {
  BrainTextSplitter splitter;
  QuestionIndex index;
  std::size_t questions = 0;
  std::size_t questionBytes = 0;
  BrainEncodingGuess guess;
  splitter.OnLine([&](std::size_t i, const std::string& line) {
    guess.Line(line);
    index.Append(i, line);
    // The index's count of questions and the bytes of question lines seen so far feed the
    // reservation made after the first piece.
    questions = index.Lines().size();
    questionBytes += IsQuestionLine(line) ? line.size() : 0;
  });
  FeedFile(path, splitter, [&](double scale) {
    splitter.Reserve(Scaled(splitter.LineCount(), scale));
    index.Reserve(Scaled(questions, scale), Scaled(questionBytes, scale));
  });
  std::vector<std::string> lines = splitter.Finish();
  const BrainEncoding encoding = guess.Result();
  if (encoding == BrainEncoding::kWindows1251) {
    // The index was built on these very bytes, so it is handed over as it is.
    brain.Assign(std::move(lines), std::move(index));
  } else {
    // The index was built on the file's bytes; the brain's are the converted ones.
    DecodeBrainLines(lines, encoding, icq::codepage::fromUtf8(path));
    index = QuestionIndex();
    brain.Assign(std::move(lines));
  }
  brain.SetEncoding(encoding);
  brain.SetLineEnds(splitter.Ends());
  // Set directly, because the Assign and Set calls above count as changes, yet a freshly loaded
  // brain matches its file.
  brain.changed_ = false;
}

bool CanEverAnswer(const Brain& brain) {
  const std::vector<std::string>& lines = brain.Lines();
  const std::vector<int32_t>& questions = brain.QuestionLines();
  for (std::size_t k = 0; k < questions.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(questions[k]);
    const std::size_t end =
        k + 1 < questions.size() ? static_cast<std::size_t>(questions[k + 1]) : lines.size();
    std::size_t answers = 0;
    for (std::size_t j = at + 1; j < end; ++j) answers += IsAnswerLine(lines[j]) ? 1 : 0;
    // The reply is one of the `answers` lines right after the question.
    for (std::size_t j = at + 1; j <= at + answers; ++j) {
      if (IsAnswerLine(lines[j])) return true;
    }
  }
  return false;
}

void RequireAnswers(const Brain& brain, const std::string& path) {
  // Such a brain answers nobody, or answers from whatever line comes first:
  // most likely the wrong file, or one cut short while it was being written.
  if (brain.Count() == 0)
    throw BrainFileError(icq::codepage::fromUtf8(path), 0, Text("файл пуст"));
  if (brain.QuestionLines().empty()) {
    throw BrainFileError(icq::codepage::fromUtf8(path), 0,
                         Text("в файле нет ни одной строки вопроса «Q ...»"));
  }
  if (!CanEverAnswer(brain)) {
    throw BrainFileError(icq::codepage::fromUtf8(path), 0,
                         Text("ни у одного вопроса «Q ...» нет строки ответа «A ...» под ним"));
  }
}

void WriteBrainFile(const std::string& path, const std::vector<std::string>& lines,
                    BrainEncoding encoding, LineEnd ends,
                    const std::function<void(ReplaceStep)>& step) {
  std::string bytes;
  // Windows-1251 lines are written byte for byte. Any other encoding gets the file start from
  // BrainFileStart and each line encoded.
  if (encoding == BrainEncoding::kWindows1251) {
    bytes = JoinBrainText(lines, ends);
  } else {
    bytes = BrainFileStart(encoding);
    for (const auto& line : lines) {
      bytes += EncodeBrainText(line, encoding);
      bytes += Break(ends);
    }
  }
  if (!ReplaceFile(path, bytes, 07777, step)) throw CannotCreateFile(path);
}

}  // namespace pelnor
