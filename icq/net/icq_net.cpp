#include "icq/net/icq_net.h"

#include "icq/net/socks_sockets.h"

namespace icq {

TICQNet::TICQNet() = default;

TICQNet::~TICQNet() {
  FreeSockets();
}

std::string TICQNet::ErrorText(std::uint32_t number) const {
  return ICQLanguages[ErrorLanguage].Func(number);
}

void TICQNet::FreeSockets() {
  ++Generation;
  FreeSocket(MainSock);
  FreeSocket(SendSock);
}

void TICQNet::DisposeOther(void* sender) {
  ++Generation;
  if (sender == MainSock.get()) {
    FreeSocket(SendSock);
  } else {
    FreeSocket(MainSock);
  }
}

void TICQNet::Assign(TEventSocket& socket, bool withDataSent) {
  socket._OnConnect = [this](void* s) { SockConnect(s); };
  socket._OnError = [this](void* s, TErrorType t, const std::string& m) { SockError(s, t, m); };
  TEventSocket* raw = &socket;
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
  FreeSockets();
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
  Assign(*socket, false);
  MainSock = std::move(socket);
  MainSock->Connect();
}

void TICQNet::SendData(const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (Tunnel()) {
    if (OnPktParse) {
      OnPktParse(this, ICQServer, ICQPort, bytes, static_cast<std::uint32_t>(length), false);
    }
    {
      std::lock_guard lock(OutQueue);
      OutQueue.AddPacket(bytes, length);
    }
    SendHTTPData();
    return;
  }
  if (!MainSock) return;
  if (OnPktParse) {
    OnPktParse(this, ICQServer, ICQPort, bytes, static_cast<std::uint32_t>(length), false);
  }
  if (MainSock) MainSock->SendData(bytes, length);
}

void TICQNet::Disconnect() {
  FreeSockets();
  if (OnDisconnect) OnDisconnect(this, TDisconnectCause::Owner);
}

bool TICQNet::IsAlive() const {
  return MainSock && !MainSock->Terminated();
}

void TICQNet::ProtocolError(std::uint32_t number) {
  const std::uint64_t generation = Generation;
  const std::weak_ptr<bool> alive = Alive;
  if (OnError) OnError(this, ERR_PROTOCOL, ErrorText(number));
  // A handler that reconnected already replaced the sockets.
  if (alive.expired() || generation != Generation) return;
  FreeSockets();
}

void TICQNet::HandleFlapData(const std::uint8_t* data, std::size_t length) {
  const std::uint64_t generation = Generation;
  const std::weak_ptr<bool> alive = Alive;
  auto stillOurs = [&] { return !alive.expired() && generation == Generation; };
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
        if (OnPktParse) {
          OnPktParse(this, ICQServer, ICQPort, Flap.Packet(),
                     static_cast<std::uint32_t>(Flap.PacketSize()), true);
          if (!stillOurs()) return;
        }
        if (OnHandlePkt) {
          OnHandlePkt(header, Flap.Data());
          if (!stillOurs()) return;
        }
        break;
      }
    }
  }
}

void TICQNet::SockConnect(void* sender) {
  if (!Tunnel()) return;
  if (sender == SendSock.get() && SendSock) {
    SendReady = true;
    SendHTTPData();
    return;
  }
  if (sender != MainSock.get() || !MainSock) return;
  if (!HelloSent) {
    HelloSent = true;
    MainSock->SendStr(CreateHTTP_INIT(ProxyAuth, ProxyUserID, ProxyPass, GatewayHost()));
  } else {
    MainSock->SendStr(CreateHTTP_RECV(DataHost, SessionId, ProxyAuth, ProxyUserID, ProxyPass));
  }
}

void TICQNet::SockReceive(void* sender, const std::uint8_t* data, std::uint32_t length) {
  if (sender == SendSock.get() && SendSock) {
    // The post has been answered; its body means nothing.
    SendReady = false;
    HTTPResend();
    return;
  }
  if (Tunnel() && sender == MainSock.get()) {
    const std::uint64_t generation = Generation;
    const std::weak_ptr<bool> alive = Alive;
    HandleHTTPData(data, length);
    // Not after the gateway closed the session or a handler reconnected.
    if (!alive.expired() && generation == Generation) HTTPReconnect();
    return;
  }
  HandleFlapData(data, length);
}

void TICQNet::SockError(void* sender, TErrorType type, const std::string& text) {
  DisposeOther(sender);
  const std::weak_ptr<bool> alive = Alive;
  if (OnError) OnError(this, type, text);
  if (alive.expired()) return;
  if (OnConnectError) OnConnectError(this, type, text);
}

void TICQNet::SockConnectError(void* sender, TErrorType kind, const std::string& text) {
  DisposeOther(sender);
  if (OnConnectError) OnConnectError(this, kind, text);
}

void TICQNet::SockDisconnect(void* sender) {
  DisposeOther(sender);
  if (OnDisconnect) OnDisconnect(this, TDisconnectCause::Peer);
}

void TICQNet::SockThreadException(void* sender, const std::string& text) {
  DisposeOther(sender);
  const std::weak_ptr<bool> alive = Alive;
  if (OnZUVEzadetThreadException) OnZUVEzadetThreadException(this, text);
  if (alive.expired()) return;
  if (OnDisconnect) OnDisconnect(this, TDisconnectCause::Failure);
}

}  // namespace icq
