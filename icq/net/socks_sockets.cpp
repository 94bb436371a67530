#include "icq/net/socks_sockets.h"

#include <algorithm>
#include <string>

namespace icq {
namespace {

void AppendPort(std::string& out, std::uint16_t port) {
  out += static_cast<char>(port >> 8);
  out += static_cast<char>(port & 0xFF);
}

// HostIP is in network order, so its bytes in memory are the bytes on the wire.
void AppendAddress(std::string& out, std::uint32_t networkOrder) {
  out.append(reinterpret_cast<const char*>(&networkOrder), 4);
}

// SOCKS5 carries names in a one-byte length: longer texts are cut to fit it.
void AppendShortText(std::string& out, const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  out += static_cast<char>(n);
  out.append(text, 0, n);
}

}  // namespace

void TSOCKSSocket::FinishHandshake(const std::uint8_t* rest, std::uint32_t restLength) {
  PassThrough = true;
  OnConnect();
  if (restLength > 0 && !Terminated()) DeliverReceived(rest, restLength);
}

void TSOCKSSocket::FailHandshake(std::uint32_t message) {
  LastErrCode = 0;
  LastErrMsg = ErrorText(message);
  LastErrKind = ERR_PROXY;
  OnConnectError();
}

void TSOCKS4Socket::OnConnect() {
  TEventSocket::OnConnect();
  if (PassThrough) return;
  ReplyCount = 0;
  std::string request{'\x04', '\x01'};
  AppendPort(request, Port);
  // 0.0.0.1 tells a SOCKS4a proxy that the host name follows.
  if (ProxyRslv) {
    request.append("\0\0\0\1", 4);
  } else {
    AppendAddress(request, HostIP);
  }
  if (ProxyAuth) request += ProxyUser;
  request += '\0';
  SendStr(request);
  if (ProxyRslv) SendStr(Host + '\0');
}

void TSOCKS4Socket::OnReceive() {
  if (PassThrough) {
    TEventSocket::OnReceive();
    return;
  }
  std::uint32_t i = 0;
  while (i < RecvLen && ReplyCount < 8) Reply[ReplyCount++] = RecvData[i++];
  if (ReplyCount < 8) return;
  ReplyCount = 0;
  if (Reply[1] != 90) {
    FailHandshake(ERRMSG_SOCKS4_CONNECT);
    return;
  }
  FinishHandshake(RecvData + i, RecvLen - i);
}

void TSOCKS5Socket::OnConnect() {
  TEventSocket::OnConnect();
  if (PassThrough) return;
  State = 0;
  ReplyCount = 0;
  const char method = ProxyAuth ? '\x02' : '\x00';
  SendStr(std::string{'\x05', '\x01', method});
}

void TSOCKS5Socket::SendConnectRequest() {
  std::string request{'\x05', '\x01', '\x00'};
  if (ProxyRslv) {
    request += '\x03';
    AppendShortText(request, Host);
  } else {
    request += '\x01';
    AppendAddress(request, HostIP);
  }
  AppendPort(request, Port);
  SendStr(request);
}

// The bound address in the connect reply is as long as its type says; reading a
// fixed 10 bytes would pass the rest of a longer reply on as the server's data.
std::uint16_t TSOCKS5Socket::ConnectReplyLength() const {
  if (ReplyCount < 4) return 10;
  switch (Reply[3]) {
    case 3:
      return ReplyCount < 5 ? 5 : static_cast<std::uint16_t>(7 + Reply[4]);
    case 4:
      return 22;
    default:
      return 10;
  }
}

void TSOCKS5Socket::OnReceive() {
  if (PassThrough) {
    TEventSocket::OnReceive();
    return;
  }
  std::uint32_t i = 0;
  while (i < RecvLen) {
    Reply[ReplyCount++] = RecvData[i++];
    switch (State) {
      case 0:
        if (ReplyCount < 2) break;
        if (Reply[1] == 0xFF) {
          FailHandshake(ERRMSG_SOCKS5_METHODS);
          return;
        }
        ReplyCount = 0;
        if (Reply[1] == 2) {
          std::string request{'\x01'};
          AppendShortText(request, ProxyUser);
          AppendShortText(request, ProxyPass);
          SendStr(request);
          State = 1;
        } else {
          State = 2;
          SendConnectRequest();
        }
        break;
      case 1:
        if (ReplyCount < 2) break;
        if (Reply[1] != 0) {
          FailHandshake(ERRMSG_SOCKS5_AUTH);
          return;
        }
        ReplyCount = 0;
        State = 2;
        SendConnectRequest();
        break;
      default:
        if (ReplyCount < ConnectReplyLength()) break;
        if (Reply[0] != 5 || Reply[1] != 0) {
          FailHandshake(ERRMSG_SOCKS5_CONNECT);
          return;
        }
        ReplyCount = 0;
        FinishHandshake(RecvData + i, RecvLen - i);
        return;
    }
  }
}

}  // namespace icq
