#include "icq/direct/base_dc.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "icq/codec/peer_packets.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/my_socket.h"
#include "icq/net/server_socket.h"

namespace icq {

namespace {

std::atomic<int> gLiveSessions{0};

constexpr const char* kTextVersion =
    "Can not estabilish direct connection due to client using an unsupported protocol version.";
constexpr const char* kTextProxy =
    "Can not estabilish direct connection due to client using an unsupported proxy type.";

}  // namespace

const char* const TicqBaseDC::kTextStalledPeer =
    "\xD1\xEE\xE1\xE5\xF1\xE5\xE4\xED\xE8\xEA \xED\xE5 \xEF\xF0\xE8"
    "\xED\xE8\xEC\xE0\xE5\xF2 \xE4\xE0\xED\xED\xFB\xE5 \xEF\xF0\xFF"
    "\xEC\xEE\xE3\xEE \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF: \xF1"
    "\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE7\xE0\xEA\xF0\xFB\xF2"
    "\xEE, \xEE\xF2\xEA\xF0\xEE\xE9\xF2\xE5 \xE5\xE3\xEE \xE7\xE0\xED"
    "\xEE\xE2\xEE.";
const char* const TicqBaseDC::kTextSecurity =
    "Can not estabilish direct connection due to security issues.";
const char* const TicqBaseDC::kTextPacketError =
    "Can not estabilish direct connection due to Packet Error.";
const char* const TicqBaseDC::kTextOverrun = "Buffer Overrun Error";

TicqBaseDC::EntryGuard::EntryGuard(TicqBaseDC& Session) : dc(Session) {
  ++dc.FDepth;
}

TicqBaseDC::EntryGuard::~EntryGuard() {
  if (--dc.FDepth != 0) return;
  dc.Settled();
  if (dc.FSelf) FreeLater(std::move(dc.FSelf));
}

TicqBaseDC::TicqBaseDC(TicqDCM* AManager, std::uint32_t AMyUIN, bool AIncoming)
    : Manager(AManager),
      Incoming(AIncoming),
      MyUIN(AMyUIN),
      FSendBuf(new std::uint8_t[2 + kPeerMaxBody]) {
  ++gLiveSessions;
}

TicqBaseDC::~TicqBaseDC() {
  // The socket's worker is told to stop and frees itself; nothing is raised.
  Sock.reset();
  if (Listener) Listener->StopServer();
  Listener.reset();
  --gLiveSessions;
}

int TicqBaseDC::LiveCount() {
  return gLiveSessions.load();
}

void TicqBaseDC::FreeLater(std::unique_ptr<TicqBaseDC> Session) {
  if (!Session) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    if (Session->FDepth > 0) {
      TicqBaseDC* raw = Session.get();
      raw->FSelf = std::move(Session);
    }
    return;  // freed here, or by the outermost handler on its way out
  }
  // Freed from the event loop; if the application goes first, with its queue.
  auto holder = std::make_shared<std::unique_ptr<TicqBaseDC>>(std::move(Session));
  QMetaObject::invokeMethod(
      app,
      [holder] {
        std::unique_ptr<TicqBaseDC>& owned = *holder;
        if (!owned) return;
        if (owned->FDepth > 0) {
          // A nested event loop runs inside one of its handlers: free it later.
          TicqBaseDC* raw = owned.get();
          raw->FSelf = std::move(owned);
          return;
        }
        owned.reset();
      },
      Qt::QueuedConnection);
}

void TicqBaseDC::Detach() {
  if (FDropped) return;
  FDropped = true;
  Manager = nullptr;
  User = nullptr;
  if (Sock) Sock->Disconnect();
  if (Listener) Listener->StopServer();
  Detached();
}

void TicqBaseDC::SetCSck(std::unique_ptr<TMySocket> Socket) {
  Sock = std::move(Socket);
  if (!Sock) return;
  Sock->OnConnectError = [this](void* Sender) { OnSockConnectError(Sender); };
  Sock->OnDisconnect = [this](void* Sender) { OnSockError(Sender); };
  // A socket that fails closes itself; without this the session would sit on a
  // dead connection (a file transfer would stall unreported).
  Sock->OnError = [this](void* Sender, TErrorType, const std::string&) { OnSockError(Sender); };
  Sock->OnConnectProc = [this](void* Sender) {
    if (FDropped) return;
    EntryGuard guard(*this);
    OnConnect(Sender);
  };
  Sock->OnReceiveProc = [this](void* Sender, int Handle, const std::uint8_t* Buffer,
                               std::uint32_t BufLen) { OnReceive(Sender, Handle, Buffer, BufLen); };
}

void TicqBaseDC::OnIntError(void* Sender, TErrorType Kind, const std::string& Text) {
  if (FDropped) return;
  if (OnError) {
    const TOnError handler = OnError;
    handler(Sender, Kind, Text);
  }
}

void TicqBaseDC::OnSockConnectError(void*) {
  if (FDropped) return;
  EntryGuard guard(*this);
  OnSocketGone();
}

void TicqBaseDC::OnSockError(void*) {
  if (FDropped) return;
  EntryGuard guard(*this);
  OnSocketGone();
}

void TicqBaseDC::OnConnect(void*) {}

void TicqBaseDC::OnReceive(void*, int, const std::uint8_t* Buffer, std::uint32_t BufLen) {
  if (FDropped) return;
  EntryGuard guard(*this);
  Touch();
  const std::uint8_t* data = Buffer;
  std::size_t left = BufLen;
  while (!FDropped) {
    switch (FFramer.Next(data, left)) {
      case detail::PeerFramer::Result::NeedMore:
        return;
      case detail::PeerFramer::Result::Overrun:
        OnIntError(this, ERR_INTERNAL, kTextOverrun);
        if (!FDropped) OnSocketGone();
        return;
      case detail::PeerFramer::Result::Frame:
        HandleFrame(FFramer.Frame(), FFramer.FrameLength());
        break;
    }
  }
}

bool TicqBaseDC::DumpFrame(const std::uint8_t* Frame, std::uint32_t Length, bool In) {
  if (FDropped) return false;
  if (OnPktDump) {
    const TOnParseDirectPkt handler = OnPktDump;
    handler(this, Frame, Length, In, In ? (User != nullptr ? User->UIN : 0) : RemoteUIN);
  }
  return !FDropped;
}

bool TicqBaseDC::HandshakePacket(const std::uint8_t* Frame, std::uint32_t Length) {
  if (Length < 3) return true;  // nothing in it to act on
  const std::uint8_t command = Frame[2];
  return command == 0xFF || command == 0x01 || command == 0x03;
}

void TicqBaseDC::HandleFrame(const std::uint8_t* Frame, std::uint32_t Length) {
  if (!DumpFrame(Frame, Length, true)) return;
  // Until the peer's init has passed the checks, whoever answers at the peer's
  // address is nobody: nothing but the handshake is taken from it.
  if (!FInitChecked && !HandshakePacket(Frame, Length)) return;
  PktLoad(RecvPkt, Frame, Length);
  RecvPkt.Pos = 0;
  // Before its peer is known an incoming session has nothing to pass on.
  if (!HandlePacket(RecvPkt, Length) && !FDropped && !Unidentified() && OnHandle) {
    const TOnHandle handler = OnHandle;
    handler(Sock.get(), User->UIN, RecvPkt, RecvPkt.Pos);
  }
  if (FInitBroken && !FDropped) RefuseInit();
}

bool TicqBaseDC::HandlePacket(TRawPkt& Pkt, std::uint32_t Length) {
  const std::uint16_t start = Pkt.Pos;
  if (Length < 3) return false;  // no command byte
  Pkt.Pos = 2;
  const std::uint8_t command = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  switch (command) {
    case 0x03:
      // An init 2 counts only once the peer's init passed the checks, so that a
      // peer cannot skip them, and only on the peer's normal session.
      if (FInitChecked && User != nullptr && User->NormalSession == this) {
        if (Incoming) {
          TRawPkt answer;
          CreatePEER_INIT2(answer, Incoming);
          if (!SendData(answer)) return true;
        }
        User->Established = true;
        EndHandshake();
      }
      return true;
    case 0xFF:
      return HandlePeerInit(Pkt);
    default:
      Pkt.Pos = start;
      return false;
  }
}

bool TicqBaseDC::ReadPeerInit(TRawPkt& Pkt, TPeerInit& Init) {
  Init.Version = static_cast<std::uint16_t>(GetLInt(Pkt, 2));
  PktSkip(Pkt, 2);
  Init.Target = GetLInt(Pkt, 4);
  PktSkip(Pkt, 2);
  Init.Port = GetLInt(Pkt, 4);
  Init.Sender = GetLInt(Pkt, 4);
  GetInt(Pkt, 4);  // the sender's external address
  GetInt(Pkt, 4);  // and internal one
  Init.Flag = static_cast<std::uint8_t>(GetInt(Pkt, 1));
  Init.PortAgain = GetLInt(Pkt, 4);
  Init.Cookie = GetLInt(Pkt, 4);
  return Pkt.Pos <= Pkt.DataLen;
}

bool TicqBaseDC::HandlePeerInit(TRawPkt& Pkt) {
  TPeerInit init;
  if (!ReadPeerInit(Pkt, init)) {
    FInitBroken = true;
    OnIntError(this, ERR_INTERNAL, kTextPacketError);
    return false;
  }
  const std::uint16_t version = init.Version;
  const std::uint32_t target = init.Target;
  const std::uint32_t port = init.Port;
  const std::uint32_t sender = init.Sender;
  const std::uint8_t flag = init.Flag;
  const std::uint32_t portAgain = init.PortAgain;
  const std::uint32_t cookie = init.Cookie;

  // An incoming session learns its peer here; the peer's record is adopted only
  // once the checks pass, so a failed handshake leaves the table as it was.
  TDirectUser* peer = User;
  if (Unidentified()) {
    peer = Manager != nullptr ? Manager->GetUser(sender) : nullptr;
    if (peer == nullptr) {
      DropSession();
      return true;
    }
    // Both sides connected at once: each keeps the connection opened by the lower
    // UIN, so that they end up on the same one rather than closing both.
    const TicqBaseDC* current = peer->NormalSession;
    if (current != nullptr && !current->Incoming && !peer->Established && MyUIN < sender) {
      DropSession();
      return true;
    }
    RemoteUIN = sender;
  }

  // The ack's dump and the version warning run the owner's handlers, which may
  // delete the peer: an unidentified session then has no record to adopt.
  const auto peerGone = [&] {
    if (FDropped) return true;
    if (!Unidentified()) return false;
    peer = Manager->GetUser(sender);
    if (peer == nullptr) DropSession();
    return peer == nullptr;
  };
  TRawPkt answer;
  CreatePEER_ACK(answer);
  if (!SendData(answer) || peerGone()) return true;
  if (version < 7) {
    OnIntError(this, ERR_INTERNAL, kTextVersion);
    if (peerGone()) return true;
  }
  if (target != MyUIN || RemoteUIN != sender || port != portAgain ||
      !CookieAccepted(cookie, *peer)) {
    OnIntError(this, ERR_INTERNAL, kTextSecurity);
    if (!FDropped) RefuseInit();
    return true;
  }
  if (flag != 1 && flag != 2 && flag != 4) {
    OnIntError(this, ERR_INTERNAL, kTextProxy);
    if (!FDropped) RefuseInit();
    return true;
  }
  if (FDropped) return true;

  if (Unidentified()) {
    if (peer->NormalSession != this) Manager->DeleteDC(peer->NormalSession);
    peer->NormalSession = this;
    peer->LastActivity = User->LastActivity;
    User = peer;
    FProvisional.reset();
  }
  FInitChecked = true;

  if (Incoming) {
    // The cookie that passed goes back.
    CreatePEER_INIT(answer, cookie, sender, MyUIN, User->Port, User->ExtIP, User->IntIP,
                    Sock != nullptr ? Sock->GetProxyType() : P_NONE);
  } else {
    CreatePEER_INIT2(answer, Incoming);
  }
  SendData(answer);
  return true;
}

bool TicqBaseDC::CookieAccepted(std::uint32_t Cookie, const TDirectUser& Peer) const {
  // Both inits of a connection carry the connecting side's own cookie.
  if (Incoming || Manager == nullptr) return Cookie == Peer.Cookie;
  return Cookie == Manager->MyInfo().Cookie;
}

bool TicqBaseDC::SendData(const TRawPkt& Pkt) {
  if (FDropped) return false;
  if (!Sock || !Sock->Connected()) {
    OnSocketGone();
    return false;
  }
  // A peer that does not read would have us queue for it without end (every
  // message it sends is acknowledged).
  if (Sock->QueuedBytes() > kSendQueueLimit) {
    OnIntError(this, ERR_INTERNAL, kTextStalledPeer);
    if (!FDropped) OnSocketGone();
    return false;
  }
  const std::uint32_t length = std::min<std::uint32_t>(Pkt.Pos, kPeerMaxBody);
  FSendBuf[0] = static_cast<std::uint8_t>(length & 0xFF);
  FSendBuf[1] = static_cast<std::uint8_t>(length >> 8);
  std::memcpy(FSendBuf.get() + 2, Pkt.Bytes.data(), length);
  return SendFrame(FSendBuf.get(), length + 2);
}

bool TicqBaseDC::SendFrame(const std::uint8_t* Frame, std::uint32_t Length) {
  Sock->SendData(Frame, Length);
  Touch();
  DumpFrame(Frame, Length, false);
  return true;
}

void TicqBaseDC::DropSession() {
  if (FDropped) return;
  TicqDCM* manager = Manager;
  if (manager == nullptr) {
    Detach();
    return;
  }
  if (TicqBaseDC** slot = OwnSlot()) {
    manager->DeleteDC(*slot);
  } else {
    manager->Release(this);
  }
}

bool TicqBaseDC::RaiseEvent(std::uint32_t Kind) {
  if (FDropped) return false;
  EventKind = Kind;
  if (OnDCEvent) {
    const TicqDCEvent handler = OnDCEvent;
    handler(this);
  }
  return !FDropped;
}

std::uint32_t TicqBaseDC::Tick() const {
  return Manager != nullptr ? Manager->TickSource().TickMs() : SystemClock().TickMs();
}

void TicqBaseDC::BeginHandshake() {
  FHandshaking = true;
  FHandshakeSince = Tick();
}

void TicqBaseDC::Touch() {
  if (User != nullptr) User->LastActivity = Tick();
}

TicqBaseDC** TicqBaseDC::OwnSlot() const {
  if (User == nullptr) return nullptr;
  for (TicqBaseDC** slot :
       {&User->NormalSession, &User->RecvFileSession, &User->SendFileSession, &User->ChatSession}) {
    if (*slot == this) return slot;
  }
  return nullptr;
}

}  // namespace icq
