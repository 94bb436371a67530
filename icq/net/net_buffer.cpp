/*
 * Keeps outgoing data as a deque of chunks, each with its own read position, so that a partly sent
 * chunk can resume. GetPacket and GetStr read the unread part of the head chunk, SkipData advances
 * its position, and DelPacket drops it.
 */
#include "icq/net/net_buffer.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TNetBuffer::AddPacket(const void* data, std::size_t length) {
  // Only the first 65535 bytes of a larger chunk are kept; the rest is dropped, not queued as
  // another chunk.
  length = std::min(length, kMaxChunk);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  chunks_.push_back(Chunk{std::vector<std::uint8_t>(bytes, bytes + length), 0});
}

std::size_t TNetBuffer::GetPacket(void* dest, std::size_t capacity) const {
  if (chunks_.empty()) return 0;
  const Chunk& head = chunks_.front();
  const std::size_t count = std::min(head.data.size() - head.pos, capacity);
  if (count > 0) std::memcpy(dest, head.data.data() + head.pos, count);
  return count;
}

std::string TNetBuffer::GetStr() const {
  if (chunks_.empty()) return {};
  const Chunk& head = chunks_.front();
  return std::string(reinterpret_cast<const char*>(head.data.data()) + head.pos,
                     head.data.size() - head.pos);
}

bool TNetBuffer::SkipData(std::size_t count) {
  if (chunks_.empty()) return true;
  Chunk& head = chunks_.front();
  // The position is clamped, so skipping past the end just marks the chunk as used up.
  head.pos = std::min(head.pos + count, head.data.size());
  return head.pos == head.data.size();
}

void TNetBuffer::DelPacket() {
  if (!chunks_.empty()) chunks_.pop_front();
}

std::size_t TNetBuffer::GetLength() const {
  std::size_t total = 0;
  for (const Chunk& c : chunks_) total += c.data.size();
  return total;
}

}  // namespace icq
