#pragma once
// TNetBuffer: the locked queue of outgoing byte chunks of a socket (and of the
// HTTP tunnel). Callers hold the lock (Enter/Leave, or a std::lock_guard, the
// type being lockable) around every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace icq {

class TNetBuffer {
 public:
  static constexpr std::size_t kMaxChunk = 65535;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

  // Appends one chunk; more than 65535 bytes are cut to 65535.
  void AddPacket(const void* data, std::size_t length);
  void AddStr(std::string_view text) { AddPacket(text.data(), text.size()); }

  // Copies the unread rest of the head chunk (at most `capacity` bytes) and
  // returns the count; 0 when the queue is empty or the head chunk is used up.
  std::size_t GetPacket(void* dest, std::size_t capacity = kMaxChunk) const;
  std::string GetStr() const;

  // Advances the head chunk's read position; true when it is used up (or the
  // queue is empty).
  bool SkipData(std::size_t count);
  void DelPacket();

  // Sum of the chunk lengths, read positions not subtracted.
  std::size_t GetLength() const;
  bool Empty() const { return chunks_.empty(); }
  void Clear() { chunks_.clear(); }

 private:
  struct Chunk {
    std::vector<std::uint8_t> data;
    std::size_t pos = 0;
  };

  std::mutex mutex_;
  std::deque<Chunk> chunks_;
};

}  // namespace icq
