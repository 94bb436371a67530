/*
 * Splits the packed fields of URL and web-pager texts at 0xFE bytes with plain string searches.
 */
#include "icq/client/detail/message_texts.h"

#include <algorithm>

namespace icq {

void SplitUrl(const std::string& text, std::string& description, std::string& url) {
  const std::size_t separator = text.find('\xFE');
  if (separator == std::string::npos) {
    description.clear();
    url = text;
    return;
  }
  description = text.substr(0, separator);
  url = text.substr(separator + 1);
}

TWebPagerText ParseWebPager(const std::string& text) {
  TWebPagerText out;
  std::size_t cut = text.find('\xFE');
  out.Sender = text.substr(0, cut);
  // Skips the name and three bytes taken as separators without checking them. The min keeps substr
  // in range for short texts.
  std::string rest = text.substr(std::min(text.size(), out.Sender.size() + 3));
  cut = rest.find('\xFE');
  out.Email = rest.substr(0, cut);
  rest = rest.substr(out.Email.size());
  const std::size_t ipAt = rest.find("IP:");
  if (ipAt != std::string::npos) {
    const std::size_t from = std::min(rest.size(), ipAt + 4);
    // Without a CR, find gives npos and substr takes everything after the address's start.
    out.SenderIP = rest.substr(from, rest.find('\r', from) - from);
  }
  const std::size_t lf = rest.find('\n');
  if (lf != std::string::npos) out.Msg = rest.substr(lf + 1);
  return out;
}

}  // namespace icq
