#pragma once
// The file of unanswered questions: every message whose best score stayed below
// the operator's threshold is appended as a record of two lines, CR LF each
// (MissedRecord makes it in Windows-1251; the file writes it in its encoding):
//   S 03.07.2010 14:05:33 123456789
//   the message's text
// The first is a note line (the editor's "mark all as answers" leaves it alone,
// and the selection never matches it); the second is the text as a plain line
// that the editor marks as a question in one step. A text's own line breaks
// become blanks and a zero byte (which would end a brain file) a blank too.
//
// The file keeps one encoding for its whole life, so that every record reads
// the same when pasted into a brain: the encoding its bytes are in when it is
// opened, or, for a new file or one whose bytes tell none (ASCII only), the
// encoding given (the brain's at that moment). A UTF-8 file with a byte-order
// mark that is empty when a record is written gets the mark first.
//
// Appending never holds up a reply: records are queued and a thread of this
// object writes them. Each record goes to the file in one write() with O_APPEND
// and is flushed to disk before the next; a write that the disk cuts short is
// cut back off, so a record is in the file whole or not at all, crash or not.
// The queue is bounded (kMaxQueuedBytes): what does not fit is dropped and
// reported, so a flood cannot eat the memory.
//
// Threading: construct, Append, TakeErrors, Lost and destroy on one thread (the
// driver's); the writing thread is this object's own, and `onError` runs there.
// Destruction writes what is queued, then joins.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/brain/brain_encoding.h"

namespace pelnor {

// The record of one message received at `when` (local time), ending in CR LF.
std::string MissedRecord(std::chrono::system_clock::time_point when, const std::string& uin,
                         const std::string& text);

class MissedQuestionsFile {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;

  // `path` is a native file name. Throws CannotCreateFile(path) when the file
  // cannot be opened for appending (it is created if missing, mode 0640).
  // `encodingIfNew`: the encoding of a file whose bytes tell none.
  // `onError`, if given, is called each time an error is ready to take, on the
  // thread that met it (the writing thread, or Append's caller for a full
  // queue), never under this object's lock: it should only hand over to the
  // owner's thread, which then calls TakeErrors.
  MissedQuestionsFile(std::string path, BrainEncoding encodingIfNew,
                      std::function<void()> onError = {});
  ~MissedQuestionsFile();
  MissedQuestionsFile(const MissedQuestionsFile&) = delete;
  MissedQuestionsFile& operator=(const MissedQuestionsFile&) = delete;

  const std::string& Path() const { return path_; }
  BrainEncoding Encoding() const { return encoding_; }

  // Queues a record given in Windows-1251, to be written in the file's
  // encoding; false (and an error to take) when the queue is full.
  bool Append(const std::string& record);
  // Errors of the writing thread and of full queues since the last call,
  // Windows-1251, for the log.
  std::vector<std::string> TakeErrors();
  // Blocks until every record queued before the call is written or failed.
  void Flush();
  // Records not in the file: failed to write or dropped by a full queue.
  std::size_t Lost();

 private:
  void Run();
  void Write(const std::string& record);
  void Fail(std::string error);

  const std::string path_;
  const BrainEncoding encoding_;
  const std::function<void()> onError_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t writing_ = 0;  // records taken off the queue and not yet written
  std::vector<std::string> errors_;
  std::size_t lost_ = 0;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace pelnor
