/*
 * Turns the text fields of a ConnectionSettings into numbers and throws a FieldError for the first
 * field that fails, naming the field, its accepted range and its settings-file line. ParseInRange
 * parses, and Check only chooses which message to throw. The fields are checked in a fixed order,
 * so the reported error is the earliest one.
 */
#include "app/settings/connection_fields.h"

#include <optional>
#include <string_view>

#include "app/core/ru_text.h"

namespace pelnor {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // A letter counts only in base 16: in base 10, 'a' yields 10, which is not below the base.
  return v < base ? v : -1;
}

std::optional<std::uint32_t> ParseInRange(std::string_view text, std::uint32_t high) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A lone "+", "$" or "0x" leaves nothing and is refused.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int d = DigitValue(c, base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // The check runs after every digit, so value stays below high times 16 plus 16 and cannot
    // overflow 64 bits; with high 65535, "65536" and "0x10000" both fail at their last digit.
    if (value > high) return std::nullopt;
  }
  // Zero lies outside every range here, so "0", "$0" and "00" are refused.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t Check(const std::string& value, const char* field, std::uint32_t high, int line) {
  if (const auto number = ParseInRange(value, high)) return *number;
  const std::string range = Text(" от 1 до ") + std::to_string(high);
  // A value of only blanks and tabs gets the "empty" message; anything else gets the "not a
  // number" one.
  if (value.find_first_not_of(" \t") == std::string::npos)
    throw FieldError(Text("Поле «") + Text(field) + Text("» пусто: нужно число") + range, line);
  throw FieldError(Text("Поле «") + Text(field) + Text("»: «") + value + Text("» — не число") +
                       range,
                   line);
}

}  // namespace

CheckedFields CheckConnectionFields(const ConnectionSettings& fields) {
  CheckedFields checked;
  checked.uin = Check(fields.uin, "UIN", 0xFFFFFFFFu, 3);
  checked.icqPort = static_cast<std::uint16_t>(Check(fields.icqPort, "ICQ Port", 0xFFFF, 4));
  // Without this a type not in the list would log in directly, without a word.
  if (!fields.proxyTypeText.empty()) {
    throw FieldError(Text("Поле «Type»: «") + fields.proxyTypeText +
                         Text("» — нет такого типа прокси: выберите NONE, SOCKS4, SOCKS5, "
                              "HTTPS или HTTP"),
                     5);
  }
  // A proxyIndex of 0 or below means no proxy, so the proxy host and port are not checked and
  // proxyPort stays 0.
  if (fields.proxyIndex > 0) {
    // Without a host every attempt would fail only when it tries to resolve it.
    if (fields.proxyHost.find_first_not_of(" \t") == std::string::npos)
      throw FieldError(Text("Поле «Proxy» пусто: нужно имя или адрес прокси-сервера"), 6);
    checked.proxyPort = static_cast<std::uint16_t>(Check(fields.proxyPort, "Port", 0xFFFF, 7));
  }
  return checked;
}

}  // namespace pelnor
