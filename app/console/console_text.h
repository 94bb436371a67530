#pragma once
// Texts on their way to a page: HTML escaping and the Prometheus label escape.
// Input and output are UTF-8; pages get the bot's Windows-1251 texts through
// Utf8Line, which also keeps a text from the network on one line.

#include <string>
#include <string_view>

namespace pelnor::console {

// & < > " ' as character references: safe in element text and quoted attributes.
std::string HtmlEscape(std::string_view utf8);

// A Windows-1251 text as one UTF-8 line (a line break shows as "¶", another
// control character as "¤", as in every log of the bot).
std::string Utf8Line(const std::string& cp1251);

// The value of a Prometheus label, between its quotes: \ " and line feed escaped.
std::string LabelEscape(std::string_view utf8);

}  // namespace pelnor::console
