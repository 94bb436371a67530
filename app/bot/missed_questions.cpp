/*
 * Writes unanswered-question records through a queue that one writer thread drains. The
 * constructor first checks that the file can be opened for appending. It then fixes the file's
 * encoding from the bytes already in it, or from the encoding given, and only then starts the
 * thread. Append encodes each record and queues it under the mutex, within kMaxQueuedBytes. Run
 * pops one record at a time and writes it without holding the lock. Every loss, whether from a
 * full queue or a failed write, is stored in errors_ and counted in lost_, and onError_ is then
 * called outside the lock. The destructor sets stop_ and joins, and Run returns only once the
 * queue is empty.
 */
#include "app/bot/missed_questions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/brain/line_kind.h"
#include "app/core/bot_error.h"
#include "app/core/fd.h"
#include "app/core/file_io.h"
#include "app/core/ru_text.h"
#include "app/core/time_stamp.h"
#include "icq/codec/codepage.h"

namespace pelnor {

namespace {

// Why a write failed, in Russian for what a disk commonly says.
std::string WhyNot(int error) {
  switch (error) {
    case ENOSPC:
      return Text("на диске нет места");
    case EDQUOT:
      return Text("квота диска исчерпана");
    case EACCES:
    case EPERM:
      return Text("нет прав на запись");
    case EROFS:
      return Text("диск только для чтения");
    case ENOENT:
      return Text("нет такой папки");
    case EISDIR:
      return Text("на этом месте папка");
    case EIO:
      return Text("ошибка ввода-вывода");
    default:
      // Any other error number falls back to the system's own message, converted from UTF-8 for
      // the log.
      return Text("ошибка системы: ") + icq::codepage::fromUtf8(std::strerror(error), '?');
  }
}

int OpenForAppend(const std::string& path) {
  // O_APPEND puts each write at the current end of the file, O_CREAT with 0640 creates a missing
  // file, and O_CLOEXEC keeps the descriptor out of child processes.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

// The encoding the file's bytes are in, or nothing when they tell none: no
// file, an empty one, or ASCII only.
std::optional<BrainEncoding> EncodingOfFile(const std::string& path) {
  BrainEncodingGuess guess;
  bool telling = false;
  std::string line;
  const auto take = [&] {
    // Once any line holds a byte above 0x7F, the guess counts. A file of pure ASCII gives nullopt,
    // so the encoding passed in is used.
    telling = telling || std::any_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) > 0x7F;
              });
    guess.Line(line);
    line.clear();
  };
  // Only the lines matter, not where they break: every CR and LF ends one.
  const bool read = ReadFileInChunks(path, [&](std::string_view chunk, uint64_t) {
    for (const char c : chunk) {
      if (c == '\r' || c == '\n') {
        take();
      } else {
        line += c;
      }
    }
    return true;
  });
  // Takes the last line when the file does not end in a line break.
  take();
  // A failed read also falls back to the encoding given.
  if (!read || !telling) return std::nullopt;
  return guess.Result();
}

}  // namespace

std::string MissedRecord(std::chrono::system_clock::time_point when, const std::string& uin,
                         const std::string& text) {
  // For example: "S 03.07.2010 14:05:33 123456789\r\n" followed by BrainLine(text) and "\r\n".
  return "S " + TimeStamp(when) + " " + uin + "\r\n" + BrainLine(text) + "\r\n";
}

MissedQuestionsFile::MissedQuestionsFile(std::string path, BrainEncoding encodingIfNew,
                                         std::function<void()> onError)
    : path_(std::move(path)),
      encoding_([&] {
        {
          // Opening creates a missing file, so EncodingOfFile reads something. Throwing here fails
          // the constructor before any thread is started, and the Fd closes at the end of the
          // block.
          const Fd fd(OpenForAppend(path_));
          if (fd.get() < 0) throw CannotCreateFile(path_);
        }
        return EncodingOfFile(path_).value_or(encodingIfNew);
      }()),
      onError_(std::move(onError)) {
  // Started last, so Run sees path_, encoding_ and onError_ already set.
  writer_ = std::thread([this] { Run(); });
}

MissedQuestionsFile::~MissedQuestionsFile() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that Run's wait predicate cannot miss it.
    stop_ = true;
  }
  wake_.notify_one();
  // Joining waits for Run to write everything still queued.
  writer_.join();
}

bool MissedQuestionsFile::Append(const std::string& text) {
  // Encoded before the lock is taken, so the conversion never holds up the writer.
  std::string record = EncodeBrainText(text, encoding_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // For example, with 1,048,000 bytes queued, a 600-byte record would pass 1,048,576 and is
    // dropped whole.
    if (queuedBytes_ + record.size() > kMaxQueuedBytes) {
      // Unlocked first because Fail takes the same mutex and calls onError_, which must not run
      // under it.
      lock.unlock();
      Fail(icq::codepage::fromUtf8("Файл неотвеченных ") + icq::codepage::fromUtf8(path_, '?') +
           icq::codepage::fromUtf8(" не успевает: запись пропущена"));
      return false;
    }
    queuedBytes_ += record.size();
    queue_.push_back(std::move(record));
  }
  wake_.notify_one();
  return true;
}

std::vector<std::string> MissedQuestionsFile::TakeErrors() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> taken;
  // The swap leaves errors_ empty, so each error is handed out only once.
  taken.swap(errors_);
  return taken;
}

void MissedQuestionsFile::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // writing_ keeps Flush waiting while a popped record is still being written outside the lock; an
  // empty queue alone would return too early.
  done_.wait(lock, [this] { return queue_.empty() && writing_ == 0; });
}

void MissedQuestionsFile::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // When stopping with records left, the loop goes on writing until the queue is empty.
    if (queue_.empty()) return;  // stopping, and everything is written
    std::string record = std::move(queue_.front());
    queue_.pop_front();
    // The room is freed when a record is popped, before it is written.
    queuedBytes_ -= record.size();
    ++writing_;
    // The disk write runs unlocked, so Append never waits on it.
    lock.unlock();
    Write(record);
    lock.lock();
    --writing_;
    // Wakes every Flush that is waiting, and each one rechecks its predicate.
    done_.notify_all();
  }
}

void MissedQuestionsFile::Write(const std::string& record) {
  std::string error;
  {
    // Opened for each record, so that a file moved away (rotated) is created anew.
    const Fd fd(OpenForAppend(path_));
    // before.st_size is the size before this write; it decides both the encoding mark and where a
    // partial write is cut back to.
    struct stat before {};
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0) {
      error = WhyNot(errno);
    } else {
      // The mark goes with the first record, so that it is in the file with one.
      const std::string bytes =
          before.st_size == 0 ? std::string(BrainFileStart(encoding_)) + record : record;
      ssize_t written;
      do {
        written = ::write(fd.get(), bytes.data(), bytes.size());
      } while (written < 0 && errno == EINTR);
      if (written != static_cast<ssize_t>(bytes.size())) {
        // A short write that sets no errno is reported as no space on the disk.
        error = WhyNot(written < 0 ? errno : ENOSPC);
        // A record is whole or absent: take a cut one back off.
        if (written > 0 && ::ftruncate(fd.get(), before.st_size) != 0)
          error += Text("; обрезанная запись осталась в файле");
      } else if (::fdatasync(fd.get()) != 0) {
        // Syncing before returning puts each record on disk before Run takes the next one.
        error = WhyNot(errno);
      }
    }
  }
  if (error.empty()) return;
  // Reported after the Fd's block has closed the file.
  Fail(Text("Файл неотвеченных ") + icq::codepage::fromUtf8(path_, '?') +
       Text(": запись потеряна: ") + error);
}

void MissedQuestionsFile::Fail(std::string error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(std::move(error));
    // lost_ counts both records dropped from a full queue and records that failed to write.
    ++lost_;
  }
  if (onError_) onError_();
}

std::size_t MissedQuestionsFile::Lost() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Read under the lock because the writer thread updates lost_.
  return lost_;
}

}  // namespace pelnor
