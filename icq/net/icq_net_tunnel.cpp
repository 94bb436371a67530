// The HTTP tunnel of TICQNet: a long-polling GET receives FLAPs, POSTs send them,
// both through an HTTP proxy to the service's gateway, one TCP connection per
// request.

#include <string>

#include "icq/net/http_records.h"
#include "icq/net/icq_net.h"

namespace icq {

// The gateway's port travels in the URL when it is not HTTP's own.
std::string TICQNet::GatewayHost() const {
  if (ICQPortViaHTTP == 80 || ICQPortViaHTTP == 0) return ICQServerViaHTTP;
  return ICQServerViaHTTP + ":" + std::to_string(ICQPortViaHTTP);
}

std::string TICQNet::DataUrl() const {
  return "http://" + DataHost + "/data?sid=" + SessionId + "&seq=" + std::to_string(PostSeq);
}

SocketPtr<THTTPSocket> TICQNet::NewTunnelSocket(const std::string& host, std::uint16_t port) {
  auto socket = MakeSocket<THTTPSocket>();
  socket->ProxyHost = ProxyHost;
  socket->ProxyPort = ProxyPort;
  socket->Host = host;
  socket->Port = port;
  socket->PassThrough = false;
  socket->ProxyUser = ProxyUserID;
  socket->ProxyPass = ProxyPass;
  socket->ProxyAuth = ProxyAuth;
  socket->ProxyRslv = ProxyResolve;
  socket->ErrorLang = ErrorLanguage;
  return socket;
}

// The monitor request is a long poll that the gateway may hold as long as it
// has nothing to say: it gets no reply bound.
void TICQNet::HTTPReconnect() {
  FreeSocket(MainSock);
  auto socket = NewTunnelSocket(DataHost, DataPort);
  Assign(*socket, false);
  MainSock = std::move(socket);
  MainSock->Connect();
}

void TICQNet::HTTPResend() {
  FreeSocket(SendSock);
  PostOut = false;
  auto socket = NewTunnelSocket(DataHost, DataPort);
  Assign(*socket, true);
  SendSock = std::move(socket);
  SendSock->Connect();
}

void TICQNet::SendHTTPData() {
  if (!SendReady || !SendSock) return;
  if (LoginPending) {
    TRawPkt login;
    CreateHTTP_LOGIN(login, ICQServer, ICQPort);
    ++PostSeq;
    SendSock->SendStr(CreateHTTP_Header("POST", DataUrl(), DataHost,
                                        login.Pos + kHttpRecordHeadSize, ProxyAuth, ProxyUserID,
                                        ProxyPass));
    TRawPkt head;
    CreateHTTP_DATA_HDR(head, HTTP_LOGIN, login.Pos);
    SendSock->SendData(head.Bytes.data(), head.Pos);
    SendSock->SendData(login.Bytes.data(), login.Pos);
    SendSock->ArmReplyTimer(ReplyTimeout);
    LoginPending = false;
    SendReady = false;
    PostOut = true;
    // FLAPs queued before the login was posted belong to no session.
    std::lock_guard lock(OutQueue);
    OutQueue.Clear();
    return;
  }
  const std::string post = TakeQueuedPost();
  if (post.empty()) return;
  SendSock->SendStr(post);
  SendSock->ArmReplyTimer(ReplyTimeout);
  SendReady = false;
  PostOut = true;
}

std::string TICQNet::TakeQueuedPost() {
  std::string payload;
  {
    std::lock_guard lock(OutQueue);
    if (OutQueue.GetLength() == 0) return {};
    // One record carries at most what its 16-bit length can state; what does not
    // fit waits for the next POST.
    while (!OutQueue.Empty()) {
      std::string flap = OutQueue.GetStr();
      if (!payload.empty() && payload.size() + flap.size() > kHttpMaxPayload) break;
      payload += flap;
      OutQueue.DelPacket();
    }
  }
  ++PostSeq;
  std::string post = CreateHTTP_Header(
      "POST", DataUrl(), DataHost, static_cast<std::uint32_t>(payload.size() + kHttpRecordHeadSize),
      ProxyAuth, ProxyUserID, ProxyPass);
  TRawPkt head;
  CreateHTTP_DATA_HDR(head, HTTP_FLAP, payload.size());
  post.append(reinterpret_cast<const char*>(head.Bytes.data()), head.Pos);
  return post + payload;
}

// What is still queued when the owner disconnects (its goodbye, typically while
// a POST is in flight) goes on a connection of its own, which closes once it
// has sent it. It follows the answer to a POST still out (the gateway takes a
// session's data only once it has answered its login), waiting for it at most
// FlushTimeout. Connecting and sending are bounded by FlushTimeout too, as a
// plain socket's close is; no event of either reaches the owner.
void TICQNet::PostRestBeforeClose() {
  if (!Tunnel() || SessionId.empty() || DataHost.empty() || LoginPending) return;
  std::string post = TakeQueuedPost();
  if (post.empty()) return;
  CloseSocket(FarewellSock);
  FreeSocket(FarewellWait);
  if (SendSock && PostOut && !SendSock->Terminated()) {
    // Its handlers stay as they are (one of them may be running): they hand
    // every further event of it to FarewellWaitEnded.
    FarewellWait = std::move(SendSock);
    PostOut = false;
    FarewellWait->ArmReplyTimer(FlushTimeout);
    FarewellPost = std::move(post);
    FarewellHost = DataHost;
    FarewellPort = DataPort;
    return;
  }
  PostFarewell(std::move(post), DataHost, DataPort);
}

void TICQNet::FarewellWaitEnded() {
  FreeSocket(FarewellWait);
  std::string post = std::move(FarewellPost);
  FarewellPost.clear();
  PostFarewell(std::move(post), FarewellHost, FarewellPort);
}

void TICQNet::PostFarewell(std::string post, const std::string& host, std::uint16_t port) {
  CloseSocket(FarewellSock);
  auto socket = NewTunnelSocket(host, port);
  socket->ReplyTimeout = FlushTimeout;
  const auto end = [this](void* sender) {
    if (sender == FarewellSock.get()) FreeSocket(FarewellSock);
  };
  socket->_OnConnect = [this, post = std::move(post)](void* sender) {
    if (sender != FarewellSock.get()) return;
    FarewellSock->SendStr(post);
    CloseSocket(FarewellSock);
  };
  socket->_OnError = [end](void* sender, TErrorType, const std::string&) { end(sender); };
  socket->_OnConnectError = end;
  socket->_OnDisconnect = end;
  FarewellSock = std::move(socket);
  FarewellSock->Connect();
}

void TICQNet::HandleHTTPData(const std::uint8_t* data, std::size_t length) {
  const Watch watch = Watching();
  ForEachHttpRecord(data, length, [&](const THttpRecord& record) {
    HandleHTTPDataPak(record.Envelope, record.Length);
    return watch.Holds();
  });
}

// `envelope` starts at the record's version field.
void TICQNet::HandleHTTPDataPak(const std::uint8_t* envelope, std::size_t length) {
  const std::uint16_t type = static_cast<std::uint16_t>(envelope[2] << 8 | envelope[3]);
  switch (type) {
    case HTTP_HELLO_REPLY: {
      THttpHelloReply reply = ReadHttpHelloReply({type, envelope, length});
      PostSeq = 0;
      SessionId = std::move(reply.SessionId);
      DataHost = std::move(reply.DataHost);
      DataPort = reply.DataPort;
      LoginPending = true;
      HTTPResend();
      break;
    }
    case HTTP_FLAP:
      HandleFlapData(envelope + 12, length - 12);
      break;
    case HTTP_CLOSE: {
      FreeSockets();
      const std::string text = ErrorText(ERRMSG_HTTP_INIT);
      if (!RaiseError(ERR_PROXY, text)) return;
      RaiseConnectError(ERR_PROXY, text);
      break;
    }
    default:
      break;
  }
}

}  // namespace icq
