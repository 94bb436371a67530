#pragma once
// A UIN as the network names a sender (a message, a stored message, an
// authorization request): plain decimal digits for 1 to 4294967295, nothing
// else. The operator's fields are read more leniently (connection_fields.h);
// a sender's number is never guessed at, so that an answer cannot go to a
// number the sender did not send.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/bot_error.h"

namespace pelnor {

// The number, or nothing for any other text (a sign, blanks, hexadecimal,
// 0, more than 4294967295, no digits).
std::optional<std::uint32_t> ParseNetworkUin(std::string_view text);

// "нечитаемый отправитель (UIN должен быть десятичным числом от 1 до
// 4294967295)", Windows-1251.
BotError UnreadableSender();

// The number, or throws UnreadableSender.
std::uint32_t NetworkUin(std::string_view text);

}  // namespace pelnor
