#pragma once
// The fields packed into the text of a URL or web-pager message, shared by live
// and stored messages. Texts in and out are 8-bit; nothing here fails.

#include <string>

namespace icq {

// "description", 0xFE, "address"; without 0xFE the whole text is the address.
void SplitUrl(const std::string& text, std::string& description, std::string& url);

struct TWebPagerText {
  std::string Sender;
  std::string Email;
  std::string SenderIP;
  std::string Msg;
};

// name 0xFE 0xFE 0xFE email 0xFE ... "IP: address" CR LF message. Missing parts
// come out empty.
TWebPagerText ParseWebPager(const std::string& text);

}  // namespace icq
