#pragma once
// Reading a fuzz input: selector bytes from the front, then the rest; and the
// chunk splits that stream parsers are fed in. Nothing here fails: an exhausted
// input gives zeros and empty views.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pelnor::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view Take(std::size_t count) {
    const std::string_view part = rest_.substr(0, count);
    rest_.remove_prefix(part.size());
    return part;
  }
  std::string_view Rest() { return Take(rest_.size()); }
  std::size_t Left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// Hands `bytes` to `sink` in consecutive chunks: all at once for seed 0, else in
// pieces of 1 to `seed` bytes drawn from a small generator seeded with it (seed 1:
// byte by byte). Stops early when `sink` returns false.
inline void ForEachChunk(std::string_view bytes, std::uint8_t seed,
                         const std::function<bool(std::string_view)>& sink) {
  if (seed == 0) {
    sink(bytes);
    return;
  }
  std::uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1664525u + 1013904223u;
    const std::size_t size = 1 + (state >> 16) % seed;
    const std::string_view chunk = bytes.substr(0, size);
    bytes.remove_prefix(chunk.size());
    if (!sink(chunk)) return;
  }
}

}  // namespace pelnor::fuzz
