/*
 * Reads and writes the connection settings as a text file: ten values, one per line with CRLF,
 * ending in Secured as 1 or 0, then an eleventh line holding the server host. LoadSettings reads
 * either that layout or whitespace-separated items and cuts the values to eleven. Apply then fills
 * the fields in order and stops where the values run out, so any field past the end keeps what the
 * caller passed in.
 */
#include "app/settings/settings_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/bot_error.h"
#include "app/core/file_io.h"
#include "app/core/number_text.h"

namespace pelnor {
namespace {

constexpr std::size_t kValueCount = 10;
constexpr std::size_t kWithHost = kValueCount + 1;
// LoadSettings ignores this byte and everything after it.
constexpr char kEndOfFile = 26;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool IsWhitespace(char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    lines.push_back(text.substr(start, i - start));
    // A CR, an LF, or a CR followed by an LF each end one line, so "a\r\nb" gives two lines; a
    // break at the very end adds no empty line.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

std::vector<std::string_view> SplitItems(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWhitespace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsWhitespace(text[i])) ++i;
    // Runs of whitespace, line breaks included, only separate items, so an empty value cannot be
    // expressed in this layout.
    if (i > start) items.push_back(text.substr(start, i - start));
  }
  return items;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<int> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto value = ParseDecimal(text, INT_MIN, INT_MAX);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Values are taken in file order, and running out of them returns at once, leaving every later
// field as the caller had it.
void Apply(const std::vector<std::string_view>& values, ConnectionSettings& s) {
  std::array<std::string*, 4> head = {&s.name, &s.password, &s.uin, &s.icqPort};
  std::array<std::string*, 4> proxy = {&s.proxyHost, &s.proxyPort, &s.proxyUser, &s.proxyPass};
  std::size_t k = 0;
  for (std::string* field : head) {
    if (k == values.size()) return;
    *field = values[k++];
  }
  // Numbers are read without the blanks around them, as the item reader does.
  s.uin = std::string(TrimBlanks(s.uin));
  s.icqPort = std::string(TrimBlanks(s.icqPort));
  if (k == values.size()) return;
  // The proxy type value is used up even when it is not a number from -1 to 4; proxyIndex then
  // keeps its previous value.
  if (const auto index = ParseNumber(values[k++]); index && *index >= -1 && *index <= 4)
    s.proxyIndex = *index;
  for (std::string* field : proxy) {
    if (k == values.size()) return;
    *field = values[k++];
  }
  s.proxyPort = std::string(TrimBlanks(s.proxyPort));
  if (k == values.size()) return;
  // Any number other than 1 clears secured; text that is not a number leaves it unchanged.
  if (const auto secured = ParseNumber(values[k++])) s.secured = *secured == 1;
  // A missing eleventh value empties server instead of keeping the caller's.
  s.server = k == values.size() ? std::string() : std::string(TrimBlanks(values[k]));
}

}  // namespace

void SaveSettings(const std::string& path, const ConnectionSettings& s) {
  std::string text;
  for (const std::string* value : {&s.name, &s.password, &s.uin, &s.icqPort})
    text += *value + "\r\n";
  text += std::to_string(s.proxyIndex) + "\r\n";
  for (const std::string* value : {&s.proxyHost, &s.proxyPort, &s.proxyUser, &s.proxyPass})
    text += *value + "\r\n";
  text += s.secured ? "1\r\n" : "0\r\n";
  text += s.server + "\r\n";
  // The passwords are in clear: the file is the owner's alone, or stricter.
  if (!ReplaceFile(path, text, 0600)) throw CannotCreateFile(path);
}

bool LoadSettings(const std::string& path, ConnectionSettings& inout) {
  const auto bytes = ReadWholeFile(path);
  // An unreadable file returns false and leaves inout untouched.
  if (!bytes) return false;
  std::string_view text = *bytes;
  if (const auto eof = text.find(kEndOfFile); eof != std::string_view::npos)
    text = text.substr(0, eof);
  // One value per line, as the file is written, keeps empty values and values
  // with blanks in place. Any other layout (fewer lines, or text after the
  // eleventh line, such as values parted by empty lines) is read the old way,
  // item by item.
  std::vector<std::string_view> values = SplitLines(text);
  const auto blank = [](std::string_view line) {
    return std::all_of(line.begin(), line.end(), IsWhitespace);
  };
  // Twelve lines whose last is blank still count as one value per line, but a twelfth line holding
  // text, or only nine lines, switch to items.
  const bool oneValuePerLine =
      values.size() >= kValueCount &&
      (values.size() <= kWithHost || std::all_of(values.begin() + kWithHost, values.end(), blank));
  if (!oneValuePerLine) values = SplitItems(text);
  // Values beyond the eleventh are dropped, whichever layout produced them.
  if (values.size() > kWithHost) values.resize(kWithHost);
  Apply(values, inout);
  return true;
}

}  // namespace pelnor
