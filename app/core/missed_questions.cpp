/*
 * Appends records of unanswered questions to a file from a background thread. Append queues a
 * record under the mutex while the queued bytes stay under a cap. Run, on the thread the
 * constructor starts, takes one record at a time and writes it with the mutex released. Flush
 * waits until the queue is empty and no record is being written. Every failure goes through Fail
 * into errors_ and lost_, which TakeErrors and Lost read. The destructor sets stop_, and the
 * writer drains the queue before it exits.
 */
#include "app/core/missed_questions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/core/bot_error.h"
#include "app/core/line_kind.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

int OpenForAppend(const std::string& path) {
  // The 0640 mode matters only when the file is created, and the umask reduces it further.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string MissedRecord(std::chrono::system_clock::time_point when, const std::string& uin,
                         const std::string& text) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
  // A record is a header line, "S", the local time and the UIN, then the text as BrainLine makes
  // it, each ending in CR LF.
  return "S " + std::string(stamp) + " " + uin + "\r\n" + BrainLine(text) + "\r\n";
}

MissedQuestionsFile::MissedQuestionsFile(std::string path, std::function<void()> onError)
    : path_(std::move(path)), onError_(std::move(onError)) {
  {
    // This trial open makes an unwritable path throw before any thread exists. The descriptor
    // closes at the end of the block.
    const Fd fd(OpenForAppend(path_));
    if (fd.get() < 0) throw CannotCreateFile(path_);
  }
  writer_ = std::thread([this] { Run(); });
}

MissedQuestionsFile::~MissedQuestionsFile() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

bool MissedQuestionsFile::Append(std::string record) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A record that would pass the cap is dropped rather than waited for. The lock is released
    // first because Fail locks the same mutex.
    if (queuedBytes_ + record.size() > kMaxQueuedBytes) {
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
  taken.swap(errors_);
  return taken;
}

void MissedQuestionsFile::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counting writing_ keeps Flush from returning while a record already taken off the queue is
  // still on its way to disk.
  done_.wait(lock, [this] { return queue_.empty() && writing_ == 0; });
}

void MissedQuestionsFile::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is written
    std::string record = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= record.size();
    ++writing_;
    // The mutex is released during the write, so Append, Flush and TakeErrors never wait on the
    // disk.
    lock.unlock();
    Write(record);
    lock.lock();
    --writing_;
    done_.notify_all();
  }
}

void MissedQuestionsFile::Write(const std::string& record) {
  std::string error;
  {
    // Opened for each record, so that a file moved away (rotated) is created anew.
    const Fd fd(OpenForAppend(path_));
    struct stat before {};
    // `before` keeps the file's size from before the write, so a partial record can be cut back to
    // it.
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0) {
      error = std::strerror(errno);
    } else {
      ssize_t written;
      do {
        written = ::write(fd.get(), record.data(), record.size());
      } while (written < 0 && errno == EINTR);
      // A short write is not continued; it counts as a failure of the whole record.
      if (written != static_cast<ssize_t>(record.size())) {
        error = written < 0 ? std::strerror(errno) : "the disk is full";
        // A record is whole or absent: take a cut one back off.
        if (written > 0 && ::ftruncate(fd.get(), before.st_size) != 0) error += ", cut record left";
      } else if (::fdatasync(fd.get()) != 0) {
        error = std::strerror(errno);
      }
    }
  }
  if (error.empty()) return;
  Fail(icq::codepage::fromUtf8("Файл неотвеченных ") + icq::codepage::fromUtf8(path_, '?') +
       icq::codepage::fromUtf8(": запись потеряна: ") + icq::codepage::fromUtf8(error, '?'));
}

void MissedQuestionsFile::Fail(std::string error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(std::move(error));
    ++lost_;
  }
  // onError_ is called after the lock is released, and it may run on the writer thread, so it can
  // call TakeErrors or Lost without deadlock.
  if (onError_) onError_();
}

std::size_t MissedQuestionsFile::Lost() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

}  // namespace pelnor
