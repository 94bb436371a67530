#include "icq/net/http_sockets.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "icq/codec/base64.h"
#include "icq/net/winsock.h"

namespace icq {
namespace {

constexpr char kUserAgent[] = "User-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n";
constexpr char kContentLength[] = "Content-Length: ";

bool EndsWithBlankLine(const std::uint8_t* data, std::size_t count) {
  return count > 3 && std::memcmp(data + count - 4, "\r\n\r\n", 4) == 0;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The decimal value of a Content-Length header; false when it is no number or
// too large to mean anything here.
bool ParseLength(std::string_view text, std::uint32_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<std::string> SplitHeaderLines(const std::string& header) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string::npos) end = header.size();
    std::string line = header.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string GetHTTPStatus(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  const std::size_t space = lines.front().find(' ');
  if (space == std::string::npos) return {};
  return lines.front().substr(space + 1);
}

void THTTPSSocket::OnConnect() {
  TEventSocket::OnConnect();
  if (PassThrough) return;
  ReplyCount = 0;
  const std::string target = ProxyRslv ? Host : WSockAddrToIp(HostIP);
  SendStr("CONNECT " + target + ":" + std::to_string(Port) + " HTTP/1.0\r\n");
  SendStr(kUserAgent);
  if (ProxyAuth) {
    SendStr("Proxy-Authorization: Basic " + EncodeBase64(ProxyUser + ":" + ProxyPass) + "\r\n");
  }
  SendStr("\r\n");
}

void THTTPSSocket::OnReceive() {
  if (PassThrough) {
    TEventSocket::OnReceive();
    return;
  }
  for (std::uint32_t i = 0; i < RecvLen; ++i) {
    if (ReplyCount == Reply.size()) {
      // A header that does not fit is no proxy answer we can use.
      LastErrCode = 0;
      LastErrMsg = ErrorText(ERRMSG_HTTP_OVERFLOW);
      OnError();
      return;
    }
    Reply[ReplyCount++] = RecvData[i];
    if (!EndsWithBlankLine(Reply.data(), ReplyCount)) continue;
    const std::string header(reinterpret_cast<const char*>(Reply.data()), ReplyCount);
    const std::string status = AsciiLower(GetHTTPStatus(SplitHeaderLines(header)));
    ReplyCount = 0;
    if (status != "200 connection established") {
      // A refusal of the proxy (a wrong password, a target it cannot reach).
      LastErrCode = 0;
      LastErrKind = ERR_PROXY;
      LastErrMsg = ErrorText(ERRMSG_HTTP_STATUS) + status;
      OnError();
      return;
    }
    PassThrough = true;
    if (i + 1 < RecvLen) DeliverReceived(RecvData + i + 1, RecvLen - i - 1);
    return;
  }
}

THTTPSocket::THTTPSocket() : Buffer(kBufferSize) {
  ReportsEveryConnect = true;
}

void THTTPSocket::OnConnect() {
  TEventSocket::OnConnect();
  BodyLength = 0;
  Count = 0;
}

void THTTPSocket::Fail(std::uint32_t message, const std::string& detail) {
  LastErrCode = 0;
  LastErrMsg = ErrorText(message) + detail;
  OnError();
}

// Called with the header in Buffer[0, Count): checks it and sets BodyLength.
// False after a failure has been reported.
bool THTTPSocket::HeaderComplete() {
  const std::string header(reinterpret_cast<const char*>(Buffer.data()), Count);
  const std::vector<std::string> lines = SplitHeaderLines(header);
  const std::string status = GetHTTPStatus(lines);
  bool lengthValid = true;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind(kContentLength, 0) == 0) {
      lengthValid =
          ParseLength(std::string_view(lines[i]).substr(std::strlen(kContentLength)), &BodyLength);
      break;
    }
  }
  if (status != "200 OK") {
    // A refusal of the proxy (a wrong password) or of the gateway behind it.
    LastErrKind = ERR_PROXY;
    Fail(ERRMSG_HTTP_STATUS, status);
    return false;
  }
  if (!lengthValid || std::uint64_t{Count} + BodyLength > 65535) {
    Fail(ERRMSG_HTTP_OVERFLOW);
    return false;
  }
  Count = 0;
  return true;
}

void THTTPSocket::OnReceive() {
  if (PassThrough) {
    TEventSocket::OnReceive();
    return;
  }
  for (std::uint32_t i = 0; i < RecvLen; ++i) {
    if (Count == Buffer.size()) {
      Fail(ERRMSG_HTTP_OVERFLOW);  // a header that never ends
      return;
    }
    Buffer[Count++] = RecvData[i];
    if (BodyLength == 0 && EndsWithBlankLine(Buffer.data(), Count)) {
      if (!HeaderComplete()) return;
    }
    if (Count == BodyLength) {
      // The whole body at once; anything after it in this read is dropped.
      PassThrough = true;
      DeliverReceived(Buffer.data(), Count);
      return;
    }
  }
}

}  // namespace icq
