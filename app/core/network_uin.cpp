#include "app/core/network_uin.h"

#include "icq/codec/codepage.h"

namespace pelnor {

std::optional<std::uint32_t> ParseNetworkUin(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

BotError UnreadableSender() {
  return BotError(icq::codepage::fromUtf8(
      "нечитаемый отправитель (UIN должен быть десятичным числом от 1 до 4294967295)"));
}

std::uint32_t NetworkUin(std::string_view text) {
  if (const auto uin = ParseNetworkUin(text)) return *uin;
  throw UnreadableSender();
}

}  // namespace pelnor
