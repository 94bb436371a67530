#include "icq/direct/dc_recv_file.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "icq/codec/peer_packets.h"
#include "icq/direct/direct_manager.h"
#include "icq/direct/file_name.h"
#include "icq/net/my_socket.h"
#include "icq/net/server_socket.h"

namespace icq {

namespace {

// A text with a 16-bit length that counts its terminating zero; a length of 0 is
// an empty text with no terminator. False when the packet ends first.
bool ReadText(TRawPkt& Pkt, std::string& Text) {
  const std::uint32_t length = GetLInt(Pkt, 2);
  if (Pkt.Pos > Pkt.DataLen || length > PktLeft(Pkt)) return false;
  Text = length > 0 ? GetStr(Pkt, length - 1) : std::string();
  if (length > 0) PktSkip(Pkt, 1);
  return true;
}

}  // namespace

const char* const TicqDCRecvFile::kTextNoSender =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xF4\xE0\xE9\xEB"
    "\xE0 \xED\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF"
    ": \xEF\xF0\xE8\xB8\xEC \xF4\xE0\xE9\xEB\xE0 \xEF\xF0\xE5\xF0"
    "\xE2\xE0\xED, \xEF\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 \xEE\xF2"
    "\xEF\xF0\xE0\xE2\xE8\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED"
    "\xEE\xE2\xEE.";
const char* const TicqDCRecvFile::kTextSenderSilent =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xF4\xE0\xE9\xEB"
    "\xE0 \xE7\xE0\xEC\xEE\xEB\xF7\xE0\xEB: \xEF\xF0\xE8\xB8\xEC"
    " \xF4\xE0\xE9\xEB\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF\xEE"
    "\xEF\xF0\xEE\xF1\xE8\xF2\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2"
    "\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
const char* const TicqDCRecvFile::kTextSenderLeft =
    "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC \xE7\xE0\xEA\xF0"
    "\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE4\xEE"
    " \xEA\xEE\xED\xF6\xE0 \xF4\xE0\xE9\xEB\xE0: \xEF\xF0\xE8\xB8"
    "\xEC \xF4\xE0\xE9\xEB\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED, \xEF"
    "\xEE\xEF\xF0\xEE\xF1\xE8\xF2\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xE8"
    "\xF2\xFC \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";

TicqDCRecvFile::TicqDCRecvFile(TicqDCM* AManager, std::uint32_t AMyUIN, std::uint16_t APort,
                               std::uint32_t ARemoteUIN)
    : TicqBaseDC(AManager, AMyUIN, true) {
  LocalPort = APort;
  RemoteUIN = ARemoteUIN;
  RequestRec.Port = APort;
  RequestRec.UIN = ARemoteUIN;
  StartRec.UIN = ARemoteUIN;
}

TicqDCRecvFile::~TicqDCRecvFile() {
  // The sender's socket goes before the connection records its handlers name.
  Sock.reset();
}

bool TicqDCRecvFile::Start() {
  if (Dropped()) return false;
  if (Listener) Listener->StopServer();
  Listener = std::make_unique<TSrvSocket>();
  Listener->OnClientConnected = [this](void* Sender, std::unique_ptr<TMySocket> Socket) {
    OnClientConnected(Sender, std::move(Socket));
  };
  Listener->OnError = [this](void* Sender, TErrorType Kind, const std::string& Text) {
    OnListenerError(Sender, Kind, Text);
  };
  if (!Listener->StartServer(RequestRec.Port)) return false;
  // The cookie the transfer was accepted with stays good for it.
  FCookieAtStart = User != nullptr ? User->Cookie : 0;
  SenderTurn(true);  // the wait for the sender's connection is bounded too
  return true;
}

void TicqDCRecvFile::SenderTurn(bool Waiting) {
  FSenderTurn = Waiting;
  if (Waiting) {
    BeginHandshake();
  } else {
    EndHandshake();
  }
}

bool TicqDCRecvFile::Complete() const {
  return FStarted && !FFileOpen && FilesDone >= StartRec.FilesCount;
}

bool TicqDCRecvFile::SendData(const TRawPkt& Pkt) {
  // The owner's file init 2: the sender's data is due from here on.
  if (Pkt.Pos > 0 && Pkt.Bytes[0] == 0x03 && FFileOpen) SenderTurn(true);
  return TicqBaseDC::SendData(Pkt);
}

void TicqDCRecvFile::Stop() {
  if (Sock) Sock->Disconnect();
  if (Listener) Listener->StopServer();
  for (const auto& conn : FConnections) Close(*conn);
}

void TicqDCRecvFile::Detached() {
  for (const auto& conn : FConnections) Close(*conn);
}

void TicqDCRecvFile::OnClientConnected(void*, std::unique_ptr<TMySocket> Socket) {
  // Once the sender is known, and beyond the waiting room, a connection is
  // closed with its object (no handler of ours is on it yet).
  if (Dropped() || Accepted || !Socket) return;
  const auto waiting = std::count_if(FConnections.begin(), FConnections.end(),
                                     [](const auto& conn) { return !conn->Closed; });
  if (static_cast<std::size_t>(waiting) >= kMaxWaiting) return;
  EntryGuard guard(*this);
  auto conn = std::make_unique<TConnection>();
  TConnection* raw = conn.get();
  conn->Socket = std::move(Socket);
  conn->Since = Tick();
  TMySocket& socket = *conn->Socket;
  socket.OnConnectError = [this, raw](void*) { OnConnectionGone(raw); };
  socket.OnDisconnect = [this, raw](void*) { OnConnectionGone(raw); };
  socket.OnError = [this, raw](void*, TErrorType, const std::string&) { OnConnectionGone(raw); };
  socket.OnReceiveProc = [this, raw](void*, int, const std::uint8_t* Buffer,
                                     std::uint32_t BufLen) {
    OnConnectionData(raw, Buffer, BufLen);
  };
  FConnections.push_back(std::move(conn));
}

void TicqDCRecvFile::OnConnectionData(TConnection* Conn, const std::uint8_t* Bytes,
                                      std::uint32_t Count) {
  if (Dropped() || Conn->Closed) return;
  EntryGuard guard(*this);
  // Only the sender's bytes count as activity with the peer.
  if (Conn == FSender) Touch();
  const std::uint8_t* data = Bytes;
  std::size_t left = Count;
  while (!Dropped() && !Conn->Closed) {
    switch (Conn->Framer.Next(data, left)) {
      case detail::PeerFramer::Result::NeedMore:
        return;
      case detail::PeerFramer::Result::Overrun:
        OnIntError(this, ERR_INTERNAL, kTextOverrun);
        if (Dropped() || Conn->Closed) return;
        if (Conn == FSender) {
          OnSocketGone();
        } else {
          Close(*Conn);
        }
        return;
      case detail::PeerFramer::Result::Frame: {
        const std::uint8_t* frame = Conn->Framer.Frame();
        const std::uint32_t length = Conn->Framer.FrameLength();
        if (Conn == FSender) {
          HandleFrame(frame, length);
        } else if (FSender == nullptr && length >= 3 && frame[2] == 0xFF) {
          // Its init decides, at once: the connection is the session's while
          // the checks run on it.
          TakeForCheck(Conn);
          HandleFrame(frame, length);
          if (!Dropped() && FSender == Conn && FInitChecked) SenderFound();
        } else {
          // Nothing but its init is taken from a connection before the checks.
          DumpFrame(frame, length, true);
        }
        break;
      }
    }
  }
}

void TicqDCRecvFile::OnConnectionGone(TConnection* Conn) {
  if (Dropped() || Conn->Closed) return;
  EntryGuard guard(*this);
  if (Conn == FSender && FInitChecked) {
    Abort(kTextSenderLeft);
    return;
  }
  if (Conn == FSender) {
    DropCandidate();
  } else {
    Close(*Conn);
  }
}

void TicqDCRecvFile::TakeForCheck(TConnection* Conn) {
  FSender = Conn;
  Sock = std::move(Conn->Socket);
}

void TicqDCRecvFile::SenderFound() {
  Accepted = true;
  for (const auto& conn : FConnections) {
    if (conn.get() != FSender) Close(*conn);
  }
  if (Listener) Listener->StopServer();
  BeginHandshake();  // a bound of its own from here on
}

void TicqDCRecvFile::DropCandidate() {
  TConnection* conn = FSender;
  FSender = nullptr;
  FInitBroken = false;
  if (conn == nullptr) return;
  conn->Socket = std::move(Sock);
  Close(*conn);
}

void TicqDCRecvFile::RefuseInit() {
  if (FInitChecked) {
    OnSocketGone();
    return;
  }
  DropCandidate();
}

bool TicqDCRecvFile::CookieAccepted(std::uint32_t Cookie, const TDirectUser& Peer) const {
  return Cookie == Peer.Cookie || Cookie == FCookieAtStart;
}

void TicqDCRecvFile::Close(TConnection& Conn) {
  if (Conn.Closed) return;
  Conn.Closed = true;
  if (Conn.Socket) Conn.Socket->Disconnect();
  SweepLater();
}

void TicqDCRecvFile::SweepLater() {
  // A socket is never freed inside its own handler: the closed ones go from the
  // event loop, once no handler of the session is on the stack.
  if (Busy()) {
    FSweepWanted = true;
    return;
  }
  FSweepWanted = false;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || FSweepPosted) return;
  FSweepPosted = true;
  const std::weak_ptr<char> life = FLife;
  QMetaObject::invokeMethod(
      app,
      [this, life] {
        if (life.expired()) return;
        FSweepPosted = false;
        if (Busy()) {
          FSweepWanted = true;
          return;
        }
        std::erase_if(FConnections,
                      [this](const auto& conn) { return conn->Closed && conn.get() != FSender; });
      },
      Qt::QueuedConnection);
}

void TicqDCRecvFile::Settled() {
  if (FSweepWanted) SweepLater();
}

void TicqDCRecvFile::OnListenerError(void* Sender, TErrorType Kind, const std::string& Text) {
  if (Dropped()) return;
  EntryGuard guard(*this);
  OnIntError(Sender, Kind, Text);
}

void TicqDCRecvFile::HandleFrame(const std::uint8_t* Frame, std::uint32_t Length) {
  // Silence is measured from the last frame of a checked sender; whoever has not
  // passed the init is bounded from its connection, however much it sends.
  if (FSenderTurn && FInitChecked) BeginHandshake();
  // File data goes to the owner straight from the receive buffer.
  if (Length >= 3 && Frame[2] == 0x06 && FInitChecked) {
    if (!DumpFrame(Frame, Length, true)) return;
    if (FFileOpen) FileData(Frame + 3, Length - 3);
    return;
  }
  TicqBaseDC::HandleFrame(Frame, Length);
}

bool TicqDCRecvFile::HandlePacket(TRawPkt& Pkt, std::uint32_t Length) {
  if (Length < 3 || !FInitChecked) return TicqBaseDC::HandlePacket(Pkt, Length);
  const std::uint8_t command = Pkt.Bytes[2];
  if (command == 0x00) {  // file init
    Pkt.Pos = 3;
    PktSkip(Pkt, 4);
    const std::uint32_t count = GetLInt(Pkt, 4);
    const std::uint32_t total = GetLInt(Pkt, 4);
    const std::uint32_t speed = GetLInt(Pkt, 4);
    std::string nick;
    if (!ReadText(Pkt, nick)) {
      OnIntError(this, ERR_INTERNAL, kTextPacketError);
      return true;
    }
    StartRec.UIN = RemoteUIN;
    StartRec.FilesCount = count;
    StartRec.Speed = speed;
    TotalBytes = total;
    Nick = nick;
    FilesDone = 0;
    TRawPkt answer;
    CreatePEER_FILEINITACK(answer, speed, nick);
    if (!SendData(answer)) return true;
    FStarted = true;
    RaiseEvent(DC_EVENT_FT_INIT);
    return true;
  }
  if (command == 0x02) {  // file start
    Pkt.Pos = 4;
    std::string name;
    std::string ignored;
    const bool whole = ReadText(Pkt, name) && ReadText(Pkt, ignored);
    const std::uint32_t size = GetLInt(Pkt, 4);
    if (!whole || Pkt.Pos > Pkt.DataLen) {
      OnIntError(this, ERR_INTERNAL, kTextPacketError);
      return true;
    }
    RequestRec.RawFileName = name;
    RequestRec.FileName = SafeFileName(name);
    RequestRec.FileSize = size;
    Received = 0;
    LastPacket = false;
    FFileOpen = true;
    SenderTurn(false);  // the owner's turn: it answers when it is ready
    if (!RaiseEvent(DC_EVENT_FT_START)) return true;
    return false;  // passed on as well
  }
  return TicqBaseDC::HandlePacket(Pkt, Length);
}

bool TicqDCRecvFile::FileData(const std::uint8_t* Bytes, std::uint32_t Count) {
  // More than the announced size is a broken sender: nothing beyond the size
  // reaches the owner.
  if (Count > RequestRec.FileSize - Received) {
    OnIntError(this, ERR_INTERNAL, kTextPacketError);
    if (!Dropped()) OnSocketGone();
    return false;
  }
  Received += Count;
  LastPacket = Received >= RequestRec.FileSize;
  Data = Bytes;
  DataLen = Count;
  const bool alive = RaiseEvent(DC_EVENT_FT_DATA);
  Data = nullptr;
  if (!alive) return false;
  if (!LastPacket) return true;
  FFileOpen = false;
  ++FilesDone;
  if (FilesDone < StartRec.FilesCount) {
    SenderTurn(true);  // the next file start is due
    return true;
  }
  // Everything arrived: the transfer is over.
  DropSession();
  return false;
}

void TicqDCRecvFile::OnSocketGone() {
  // A connection lost while its init is checked was not the sender's.
  if (!FInitChecked) {
    DropCandidate();
    return;
  }
  Abort(nullptr);
}

void TicqDCRecvFile::IdleTick() {
  if (Dropped() || Accepted) return;
  const std::uint32_t now = Tick();
  for (const auto& conn : FConnections) {
    if (!conn->Closed && conn.get() != FSender && now - conn->Since > kInitWaitMs) Close(*conn);
  }
}

void TicqDCRecvFile::HandshakeExpired() {
  Abort(FInitChecked ? kTextSenderSilent : kTextNoSender);
}

void TicqDCRecvFile::Abort(const char* Reason) {
  if (Dropped()) return;
  if (Reason != nullptr && !Complete()) {
    OnIntError(this, ERR_INTERNAL, Reason);
    if (Dropped()) return;
  }
  // Every accepted transfer ends with its completion or with this report.
  if (!Complete() && Manager != nullptr && Manager->OnFTAborted) {
    const TOnFTAborted handler = Manager->OnFTAborted;
    handler(Manager, RemoteUIN);
    if (Dropped()) return;
  }
  DropSession();
}

}  // namespace icq
