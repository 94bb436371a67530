#include "icq/net/icq_net.h"

#include "icq/net/server_socket.h"
#include "icq/net/socks_sockets.h"

namespace icq {

TICQNet::TICQNet() = default;

TICQNet::~TICQNet() {
  // A goodbye on its way still goes once connected; one not connected yet, or
  // waiting for an answer, is lost.
  CloseSocket(FarewellSock);
  FreeSocket(FarewellWait);
  FreeSockets();
}

std::string TICQNet::ErrorText(std::uint32_t number) const {
  return ICQLanguages[ErrorLanguage].Func(number);
}

void TICQNet::ReportHandlerFailure(TICQNet* self, const Watch& watch, const std::string& text) {
  if (watch.alive.expired() || !self->OnError) return;
  try {
    self->OnError(self, ERR_INTERNAL, text);
  } catch (...) {
    // The error handler failed on the report of a failure: nobody is left to tell.
  }
}

bool TICQNet::RaiseError(TErrorType type, const std::string& text) {
  const Watch watch = Watching();
  if (OnError) {
    try {
      OnError(this, type, text);
    } catch (...) {
      // Reporting it would call the same handler again.
    }
  }
  return watch.Holds();
}

bool TICQNet::RaiseConnectError(TErrorType type, const std::string& text) {
  if (!OnConnectError) return true;
  return Raise([&] { OnConnectError(this, type, text); });
}

bool TICQNet::RaiseDisconnect(TDisconnectCause cause) {
  if (!OnDisconnect) return true;
  return Raise([&] { OnDisconnect(this, cause); });
}

void TICQNet::FreeSockets() {
  ++Generation;
  FreeSocket(MainSock);
  FreeSocket(SendSock);
  PostOut = false;
}

void TICQNet::CloseSockets() {
  ++Generation;
  CloseSocket(MainSock);
  CloseSocket(SendSock);
  PostOut = false;
}

void TICQNet::DisposeOther(void* sender) {
  ++Generation;
  if (sender == MainSock.get()) {
    FreeSocket(SendSock);
    PostOut = false;
  } else {
    FreeSocket(MainSock);
  }
}

// An event of the posting connection a farewell waits on: whatever it is, the
// wait is over.
bool TICQNet::WaitedFor(void* sender) {
  if (sender == nullptr || sender != FarewellWait.get()) return false;
  FarewellWaitEnded();
  return true;
}

// A disposed socket raises nothing; this keeps it so for any that slipped through.
bool TICQNet::Current(void* sender) const {
  return sender != nullptr && (sender == MainSock.get() || sender == SendSock.get());
}

bool TICQNet::IsAlive() const {
  return MainSock && !MainSock->Terminated();
}

void TICQNet::Assign(TEventSocket& socket, bool withDataSent) {
  TEventSocket* raw = &socket;
  socket._OnConnect = [this](void* s) { SockConnect(s); };
  socket._OnError = [this](void* s, TErrorType t, const std::string& m) { SockError(s, t, m); };
  socket._OnConnectError = [this, raw](void* s) {
    SockConnectError(s, raw->LastErrKind, raw->LastErrMsg);
  };
  socket._OnDisconnect = [this](void* s) { SockDisconnect(s); };
  socket._OnReceive = [this](void* s, const std::uint8_t* d, std::uint32_t n) {
    SockReceive(s, d, n);
  };
  socket.OnSocketThreadException = [this](void* s, const std::string& m) {
    SockThreadException(s, m);
  };
  if (withDataSent) socket._OnDataSent = [](void*) {};
}

void TICQNet::Connect() {
  Flap.Reset();
  CloseSockets();
  HelloSent = false;
  SendReady = false;

  SocketPtr<TEventSocket> socket;
  if (ProxyType == P_HTTP) {
    {
      std::lock_guard lock(OutQueue);
      OutQueue.Clear();
    }
    socket = NewTunnelSocket(ICQServerViaHTTP, ICQPortViaHTTP);
  } else {
    switch (ProxyType) {
      case P_NONE:
        socket = MakeSocket<TEventSocket>();
        socket->PassThrough = true;
        socket->ProxyHost = ICQServer;
        socket->ProxyPort = ICQPort;
        break;
      case P_SOCKS4:
        socket = MakeSocket<TSOCKS4Socket>();
        break;
      case P_SOCKS5:
        socket = MakeSocket<TSOCKS5Socket>();
        break;
      case P_HTTPS:
        socket = MakeSocket<THTTPSSocket>();
        break;
      default:
        return;
    }
    if (ProxyType != P_NONE) {
      socket->Host = ICQServer;
      socket->Port = ICQPort;
      socket->ProxyHost = ProxyHost;
      socket->ProxyPort = ProxyPort;
      socket->PassThrough = false;
    }
    socket->ProxyUser = ProxyUserID;
    socket->ProxyPass = ProxyPass;
    socket->ProxyAuth = ProxyAuth;
    socket->ProxyRslv = ProxyResolve;
  }
  // The server speaks first; through the tunnel, the gateway answers the hello.
  socket->ReplyTimeout = ReplyTimeout;
  // The socket's own failures (resolve, connect, receive) in the owner's language.
  socket->ErrorLang = ErrorLanguage;
  Assign(*socket, false);
  MainSock = std::move(socket);
  MainSock->Connect();
}

void TICQNet::SendData(const void* buffer, std::size_t length) {
  if (!IsAlive()) return;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // The dump handler may reconnect or destroy us: then the packet belongs to a
  // session that is gone.
  if (OnPktParse && !Raise([&] {
        OnPktParse(this, ICQServer, ICQPort, bytes, static_cast<std::uint32_t>(length), false);
      })) {
    return;
  }
  if (Tunnel()) {
    {
      std::lock_guard lock(OutQueue);
      OutQueue.AddPacket(bytes, length);
    }
    SendHTTPData();
    return;
  }
  MainSock->SendData(bytes, length);
}

void TICQNet::Disconnect() {
  // With no connection there is nothing to end and nothing to report.
  const bool connected = IsAlive() || (SendSock && !SendSock->Terminated());
  if (connected) PostRestBeforeClose();
  CloseSockets();
  if (connected) RaiseDisconnect(TDisconnectCause::Owner);
}

// The stream cannot be trusted past a bad packet: the connection ends.
void TICQNet::ProtocolError(std::uint32_t number) {
  FreeSockets();
  if (!RaiseError(ERR_PROTOCOL, ErrorText(number))) return;
  RaiseDisconnect(TDisconnectCause::Failure);
}

void TICQNet::HandleFlapData(const std::uint8_t* data, std::size_t length) {
  const Watch watch = Watching();
  std::size_t offset = 0;
  while (offset < length) {
    std::size_t used;
    const TFlapReassembler::Result result = Flap.Feed(data + offset, length - offset, &used);
    offset += used;
    switch (result) {
      case TFlapReassembler::Result::NeedMore:
        break;
      case TFlapReassembler::Result::TooLong:
        ProtocolError(ERRMSG_PACKET_TOO_LONG);
        return;
      case TFlapReassembler::Result::BadMarker:
        ProtocolError(ERRMSG_MALFORMED_PACKET);
        return;
      case TFlapReassembler::Result::Packet: {
        const TFlapHdr header = Flap.Header();
        if (OnPktParse && !Raise(watch, [&] {
              OnPktParse(this, ICQServer, ICQPort, Flap.Packet(),
                         static_cast<std::uint32_t>(Flap.PacketSize()), true);
            })) {
          return;
        }
        if (OnHandlePkt && !Raise(watch, [&] { OnHandlePkt(header, Flap.Data()); })) return;
        break;
      }
    }
  }
}

void TICQNet::SockConnect(void* sender) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  // Peers reach this machine at the address the server connection leaves from;
  // the host name often resolves to a loopback address only.
  NoteServerConnection(sender == MainSock.get() ? MainSock->Sock() : SendSock->Sock());
  if (!Tunnel()) return;
  if (sender == SendSock.get()) {
    SendReady = true;
    SendHTTPData();
    return;
  }
  if (!HelloSent) {
    HelloSent = true;
    MainSock->SendStr(CreateHTTP_INIT(ProxyAuth, ProxyUserID, ProxyPass, GatewayHost()));
  } else {
    MainSock->SendStr(CreateHTTP_RECV(DataHost, SessionId, ProxyAuth, ProxyUserID, ProxyPass));
  }
}

void TICQNet::SockReceive(void* sender, const std::uint8_t* data, std::uint32_t length) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  if (sender == SendSock.get()) {
    // The post has been answered; its body means nothing.
    SendReady = false;
    HTTPResend();
    return;
  }
  if (Tunnel()) {
    const Watch watch = Watching();
    HandleHTTPData(data, length);
    // Not after the gateway closed the session or a handler reconnected.
    if (watch.Holds()) HTTPReconnect();
    return;
  }
  HandleFlapData(data, length);
}

void TICQNet::SockError(void* sender, TErrorType type, const std::string& text) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  DisposeOther(sender);
  if (!RaiseError(type, text)) return;
  RaiseConnectError(type, text);
}

void TICQNet::SockConnectError(void* sender, TErrorType kind, const std::string& text) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  DisposeOther(sender);
  RaiseConnectError(kind, text);
}

void TICQNet::SockDisconnect(void* sender) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  DisposeOther(sender);
  RaiseDisconnect(TDisconnectCause::Peer);
}

void TICQNet::SockThreadException(void* sender, const std::string& text) {
  if (WaitedFor(sender)) return;
  if (!Current(sender)) return;
  // Its worker is on the way out: the socket is dead already.
  if (sender == MainSock.get()) {
    MainSock->FreeSocket();
  } else {
    SendSock->FreeSocket();
  }
  DisposeOther(sender);
  if (OnZUVEzadetThreadException &&
      !Raise([&] { OnZUVEzadetThreadException(this, text); })) {
    return;
  }
  RaiseDisconnect(TDisconnectCause::Failure);
}

}  // namespace icq
