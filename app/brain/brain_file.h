#pragma once
// The knowledge-base text file: one line per entry. Reading takes CR, LF and
// CR LF each as one break and a zero byte as a blank; writing ends every line
// with CR LF, or with LF alone for a file that had only those (LineEnd). A
// file in UTF-8 is converted to Windows-1251 and back (brain_encoding.h); a
// Windows-1251 file is taken byte for byte.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/brain/brain.h"
#include "app/core/file_io.h"

namespace pelnor {

// Paths are native file-system paths (UTF-8 on Linux).
// The file's lines in Windows-1251; `encoding` and `ends`, if given, get the
// file's. Throws BrainFileError: the file cannot be opened or read (the reason in
// Russian: no such file, a folder, no right to read it), or a line holds a
// character Windows-1251 cannot show or bytes that are not UTF-8 in a UTF-8
// file (brain_encoding.h), naming the line.
std::vector<std::string> ReadBrainFile(const std::string& path, BrainEncoding* encoding = nullptr,
                                       LineEnd* ends = nullptr);
// Replaces the lines of `brain` by the file's and its encoding and line ends by
// the file's, building the selection's index on the way; the brain is then
// unchanged (Brain::Changed). The brain is replaced only once the whole file
// has been read and converted: throws as ReadBrainFile, leaving `brain` as it
// was.
void LoadBrainFile(const std::string& path, Brain& brain);
// What every door that gives the bot a brain takes (start, "Мозги из текста",
// reading it again, the terminal chat; BrainInUse::Load): a file that
// LoadBrainFile reads is refused also when it holds no line ("файл пуст"), no
// question line, or no question whose reply can be an answer line, since such
// a brain answers nobody. Throws BrainFileError.
void RequireAnswers(const Brain& brain, const std::string& path);
// True when some question can be answered: one of the lines its reply is
// drawn from (as many right after it as it has answers) is an answer line.
bool CanEverAnswer(const Brain& brain);

// The exit code of a start refused for its brain (headless, terminal chat).
inline constexpr int kExitBrainRefused = 4;
// Replaces the file, in `encoding` with `ends`, through a temporary file beside
// it, so a failure never loses the old file; throws CannotCreateFile(path).
// `step`, if given, is told each step of the replacement (ReplaceFile).
void WriteBrainFile(const std::string& path, const std::vector<std::string>& lines,
                    BrainEncoding encoding = BrainEncoding::kWindows1251,
                    LineEnd ends = LineEnd::kCrLf,
                    const std::function<void(ReplaceStep)>& step = {});

// The same format on bytes in memory.
std::vector<std::string> SplitBrainText(std::string_view bytes);
std::string JoinBrainText(const std::vector<std::string>& lines, LineEnd ends = LineEnd::kCrLf);

}  // namespace pelnor
