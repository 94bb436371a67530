#include "icq/direct/dc_recv_file.h"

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

TicqDCRecvFile::TicqDCRecvFile(TicqDCM* AManager, std::uint32_t AMyUIN, std::uint16_t APort,
                               std::uint32_t ARemoteUIN)
    : TicqBaseDC(AManager, AMyUIN, true) {
  LocalPort = APort;
  RemoteUIN = ARemoteUIN;
  RequestRec.Port = APort;
  RequestRec.UIN = ARemoteUIN;
  StartRec.UIN = ARemoteUIN;
}

TicqDCRecvFile::~TicqDCRecvFile() = default;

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
  if (Accepted) {
    if (Sock) Sock->Disconnect();
  } else if (Listener) {
    Listener->StopServer();
  }
}

void TicqDCRecvFile::OnClientConnected(void*, std::unique_ptr<TMySocket> Socket) {
  // One connection per transfer: a later one is closed with its object.
  if (Dropped() || Accepted) return;
  EntryGuard guard(*this);
  SetCSck(std::move(Socket));
  Accepted = true;
  SenderTurn(true);
  if (Listener) Listener->StopServer();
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
  // Every accepted transfer ends with its completion or with this report.
  if (!Complete() && Manager != nullptr && Manager->OnFTAborted) {
    const TOnFTAborted handler = Manager->OnFTAborted;
    handler(Manager, RemoteUIN);
    if (Dropped()) return;
  }
  DropSession();
}

}  // namespace icq
