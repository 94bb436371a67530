/*
 * Escapes UTF-8 text for HTML and Prometheus labels byte by byte, and turns the bot's Windows-1251
 * text into a single UTF-8 line.
 */
#include "app/console/console_text.h"

#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor::console {

// Bytes of multibyte UTF-8 sequences never equal these ASCII characters, so they pass through
// unchanged.
std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Utf8Line(const std::string& cp1251) {
  // OneLogLine flattens the Windows-1251 text to one line first, and only then is it converted.
  return icq::codepage::toUtf8(OneLogLine(cp1251));
}

std::string LabelEscape(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace pelnor::console
