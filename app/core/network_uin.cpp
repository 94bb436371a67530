/*
 * Reads a sender's UIN strictly through ParseDecimal, limited to 1..4294967295; NetworkUin turns a
 * failure into the UnreadableSender error.
 */
#include "app/core/network_uin.h"

#include "app/core/number_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

std::optional<std::uint32_t> ParseNetworkUin(std::string_view text) {
  // A low bound of 1 rejects 0 and any negative that ParseDecimal accepts, so the cast keeps the
  // value.
  const auto value = ParseDecimal(text, 1, 0xFFFFFFFF);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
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
