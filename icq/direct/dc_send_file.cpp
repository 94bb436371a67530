#include "icq/direct/dc_send_file.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "icq/codec/peer_packets.h"
#include "icq/direct/detail/dotted.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/my_socket.h"

namespace icq {

// The receiver asked to resume part-way; told to the owner in its own language.
const char* const TicqDCSendFile::kTextResumeRefused =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xEF\xF0\xEE\xF1\xE8"
    "\xF2 \xEF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC \xEF\xE5\xF0\xE5"
    "\xE4\xE0\xF7\xF3 \xF4\xE0\xE9\xEB\xE0 \xF1 \xF1\xE5\xF0\xE5\xE4"
    "\xE8\xED\xFB, \xE0 \xFD\xF2\xEE \xED\xE5 \xEF\xEE\xE4\xE4\xE5"
    "\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF: \xEF\xE5\xF0\xE5\xE4\xE0"
    "\xF7\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, \xEE\xF2\xEF\xF0\xE0"
    "\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";

const char* const TicqDCSendFile::kTextReceiverSilent =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xED\xE5 \xEE\xF2"
    "\xE2\xE5\xF2\xE8\xEB \xED\xE0 \xEF\xE5\xF0\xE5\xE4\xE0\xF7"
    "\xF3 \xF4\xE0\xE9\xEB\xE0: \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0"
    " \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, \xEE\xF2\xEF\xF0\xE0\xE2"
    "\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
const char* const TicqDCSendFile::kTextReceiverStalled =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xEF\xE5\xF0\xE5\xF1"
    "\xF2\xE0\xEB \xEF\xF0\xE8\xED\xE8\xEC\xE0\xF2\xFC \xF4\xE0"
    "\xE9\xEB: \xEF\xE5\xF0\xE5\xE4\xE0\xF7\xE0 \xEF\xF0\xE5\xF0"
    "\xE2\xE0\xED\xE0, \xEE\xF2\xEF\xF0\xE0\xE2\xFC\xF2\xE5 \xF4"
    "\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
const char* const TicqDCSendFile::kTextReceiverLeft =
    "\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC \xE7\xE0\xEA\xF0\xFB"
    "\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE4\xEE \xEA"
    "\xEE\xED\xF6\xE0 \xF4\xE0\xE9\xEB\xE0: \xEF\xE5\xF0\xE5\xE4"
    "\xE0\xF7\xE0 \xEF\xF0\xE5\xF0\xE2\xE0\xED\xE0, \xEE\xF2\xEF"
    "\xF0\xE0\xE2\xFC\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE"
    "\xE2\xEE.";

TicqDCSendFile::TicqDCSendFile(TicqDCM* AManager, std::uint32_t AMyUIN, const TSendFileRec& Rec,
                               std::unique_ptr<TMySocket> Socket)
    : TicqBaseDC(AManager, AMyUIN, false),
      SendFileRec(Rec),
      Buffer(new std::uint8_t[kPeerMaxBody]),
      FFrame(new std::uint8_t[3 + kPeerMaxBody]) {
  RemoteUIN = Rec.UIN;
  LocalPort = Rec.Port;
  SetCSck(std::move(Socket));
  Sock->OnDataSent = [this](void* Sender) { OnSockDataSent(Sender); };
}

TicqDCSendFile::~TicqDCSendFile() = default;

bool TicqDCSendFile::RetryPending() const {
  return FRetry && FRetry->isActive();
}

bool TicqDCSendFile::Start() {
  if (Dropped() || FStage != TStage::Idle || User == nullptr) return false;
  Sock->Host = detail::DottedIP(User->ExtIP);
  Sock->Port = FilePort;
  Sock->SetSendLowWater(kSendLowWater);
  FStage = TStage::Connecting;
  // A receiver that cannot be reached is bounded as one that does not answer.
  BeginHandshake();
  Sock->Connect();
  FStarted = true;
  RaiseEvent(DC_EVENT_SEND_START);
  return true;
}

void TicqDCSendFile::Stop() {
  if (Dropped()) return;
  if (UnderWay()) {
    Abort();
    return;
  }
  if (Sock) Sock->Disconnect();
}

bool TicqDCSendFile::UnderWay() const {
  return FStarted && FStage != TStage::Done;
}

void TicqDCSendFile::OnIntError(void* Sender, TErrorType Kind, const std::string& Text) {
  // Whatever ends the transfer after this has its reason told already.
  FReasonGiven = true;
  TicqBaseDC::OnIntError(Sender, Kind, Text);
}

void TicqDCSendFile::OnConnect(void*) {
  if (Manager == nullptr || User == nullptr) return;
  Finishing = false;
  Running = false;
  Aborted = false;
  InitSent = false;
  Touch();
  // Until the receiver acknowledges the file announcement.
  BeginHandshake();
  TRawPkt init;
  CreatePEER_INIT(init, Manager->MyInfo().Cookie, RemoteUIN, MyUIN, LocalPort, Manager->ExtIP(),
                  Manager->IntIP(), ProxyType);
  SendData(init);
}

bool TicqDCSendFile::HandlePacket(TRawPkt& Pkt, std::uint32_t Length) {
  if (Length < 3) return false;
  switch (Pkt.Bytes[2]) {
    case 0xFF: {  // the receiver's peer init: announce the files
      if (InitSent) return true;
      if (!ReceiverInitPasses(Pkt)) return true;
      TRawPkt answer;
      CreatePEER_ACK(answer);
      if (!SendData(answer)) return true;
      CreatePEER_FILE_INIT(answer, SendFileRec.FileCount, SendFileRec.TotalSize, SendFileRec.Speed,
                           SendFileRec.Nick);
      if (!SendData(answer)) return true;
      InitSent = true;
      FStage = TStage::WaitInitAck;
      return true;
    }
    case 0x01:  // file init ack; acks before the file init are the handshake's
      if (InitSent && FStage == TStage::WaitInitAck) {
        EndHandshake();
        FStage = TStage::WaitInit2;
        SendFileStart();
      }
      return true;
    case 0x03:  // file init 2: the receiver is ready for this file's data
      if (FStage == TStage::WaitInit2) {
        // A receiver asking to resume part-way would get the file from its start
        // and write it corrupted: the resume is refused, ending the transfer.
        // Published layouts put the position in the first field, this client's
        // peers in the second: either refuses.
        Pkt.Pos = 3;
        const std::uint32_t first = GetLInt(Pkt, 4);
        const std::uint32_t second = GetLInt(Pkt, 4);
        if (first != 0 || second != 0) {
          Abort(kTextResumeRefused);
          return true;
        }
        FStage = TStage::Sending;
        Running = true;
        Pump();
      }
      return true;
    default:
      return false;
  }
}

bool TicqDCSendFile::ReceiverInitPasses(TRawPkt& Pkt) {
  Pkt.Pos = 3;
  TPeerInit init;
  if (!ReadPeerInit(Pkt, init)) {
    OnIntError(this, ERR_INTERNAL, kTextPacketError);
    if (!Dropped()) Abort();
    return false;
  }
  // The receiver hands back our own cookie: anyone else at its port is refused
  // before a byte of the files goes out.
  const std::uint32_t own = Manager != nullptr ? Manager->MyInfo().Cookie : 0;
  if (init.Target != MyUIN || init.Sender != RemoteUIN || init.Port != init.PortAgain ||
      init.Cookie != own || (init.Flag != 1 && init.Flag != 2 && init.Flag != 4)) {
    OnIntError(this, ERR_INTERNAL, kTextSecurity);
    if (!Dropped()) Abort();
    return false;
  }
  FInitChecked = true;
  return true;
}

bool TicqDCSendFile::SendFileStart() {
  TRawPkt start;
  CreatePEER_FILE_START(start, SendFileRec.FileName, SendFileRec.FileSize, SendFileRec.Speed);
  return SendData(start);
}

void TicqDCSendFile::OnSockDataSent(void*) {
  if (Dropped()) return;
  EntryGuard guard(*this);
  // The receiver took what was queued down to the low mark.
  if (FStalled && FStage == TStage::Sending) {
    FStalled = false;
    EndHandshake();
  }
  if (FStage == TStage::Sending) {
    Pump();
  } else if (FStage == TStage::Closing) {
    CloseWhenDrained();
  }
}

void TicqDCSendFile::Pump() {
  // A handler run from here may run the event loop, and with it this session's
  // data-sent event: one pump at a time.
  if (FPumping || RetryPending()) return;
  FPumping = true;
  while (!Dropped() && FStage == TStage::Sending && Sock->Connected()) {
    const std::size_t queued = Sock->QueuedBytes();
    PeakQueued = std::max(PeakQueued, queued);
    if (queued >= kSendHighWater) {
      Stalled();  // the data-sent event at the low mark goes on
      break;
    }
    if (LastPacket) {
      if (!FinishFile()) break;
      continue;
    }
    // Without an owner to supply data nothing is sent; the transfer waits.
    if (Manager == nullptr || !Manager->OnSendFileData) break;
    DataLen = kFileDataMax;
    if (!RaiseEvent(DC_EVENT_SEND_DATA)) break;
    // The buffer holds one byte more than a packet carries: an owner that filled
    // all of it gets its last byte sent in a packet of its own.
    const std::uint32_t length = std::min<std::uint32_t>(DataLen, kPeerMaxBody);
    std::uint32_t sent = 0;
    do {
      const std::uint32_t piece = std::min(length - sent, kFileDataMax);
      if (!SendDataPacket(Buffer.get() + sent, piece)) break;
      sent += piece;
    } while (sent < length);
    // An owner with nothing ready yet is asked again a moment later, not at
    // once: that would spin, filling the queue with empty packets.
    if (length == 0 && !LastPacket) {
      ScheduleRetry();
      break;
    }
  }
  FPumping = false;
}

void TicqDCSendFile::Stalled() {
  if (FStalled) return;
  FStalled = true;
  FUnackedAt = Sock->UnackedBytes();
  BeginHandshake();
}

void TicqDCSendFile::IdleTick() {
  if (Dropped() || !FStalled) return;
  // What the receiver took is what its system acknowledged: the bound runs from
  // the last tick at which that grew, not from when our own queue last moved
  // (the system's buffer in between may take minutes to drain at a slow
  // reader's pace).
  const std::size_t unacked = Sock->UnackedBytes();
  if (FStage == TStage::Closing && unacked == 0) {
    Finish();
    return;
  }
  if (unacked < FUnackedAt) {
    FUnackedAt = unacked;
    BeginHandshake();
  }
}

void TicqDCSendFile::HandshakeExpired() {
  Abort(FStalled ? kTextReceiverStalled : kTextReceiverSilent);
}

void TicqDCSendFile::ScheduleRetry() {
  if (Dropped()) return;
  if (!FRetry) {
    FRetry = std::make_unique<QTimer>();
    FRetry->setSingleShot(true);
    FRetry->setTimerType(Qt::PreciseTimer);
    FRetry->setInterval(kRetryMs);
    QObject::connect(FRetry.get(), &QTimer::timeout, [this] {
      if (Dropped()) return;
      EntryGuard guard(*this);
      Pump();
    });
  }
  FRetry->start();
}

bool TicqDCSendFile::SendDataPacket(const std::uint8_t* Data, std::uint32_t Count) {
  if (Dropped() || !Sock->Connected()) return false;
  const std::uint32_t body = Count + 1;
  FFrame[0] = static_cast<std::uint8_t>(body & 0xFF);
  FFrame[1] = static_cast<std::uint8_t>(body >> 8);
  FFrame[2] = 0x06;
  if (Count > 0) std::memcpy(FFrame.get() + 3, Data, Count);
  SendFrame(FFrame.get(), body + 2);
  return !Dropped();
}

bool TicqDCSendFile::FinishFile() {
  Finishing = true;
  DataLen = 0;
  if (!RaiseEvent(DC_EVENT_SEND_DATA)) return false;
  ++SendFileRec.CurrentFile;
  const bool more = SendFileRec.CurrentFile < SendFileRec.Files.size();
  if (!more) {
    // Reported once the receiver has taken the last byte.
    FStage = TStage::Closing;
    CloseWhenDrained();
    return false;
  }
  if (!RaiseEvent(DC_EVENT_SEND_FINISH)) return false;
  const std::filesystem::path path(SendFileRec.Files[SendFileRec.CurrentFile]);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  SendFileRec.FileName = path.filename().string();
  SendFileRec.FilePath = path.parent_path().string();
  SendFileRec.FileSize = error ? 0 : static_cast<std::uint32_t>(size);
  LastPacket = false;
  Finishing = false;
  FStage = TStage::WaitInit2;
  if (!RaiseEvent(DC_EVENT_SEND_START)) return false;
  SendFileStart();
  return false;
}

void TicqDCSendFile::CloseWhenDrained() {
  if (Dropped()) return;
  if (Sock->Connected() && Sock->UnackedBytes() > 0) {
    // The receiver has not taken all yet: the bound watches it, and the system's
    // count is looked at often so that the completion is told without delay.
    Stalled();
    if (!FDrainPoll) {
      FDrainPoll = std::make_unique<QTimer>();
      FDrainPoll->setInterval(kDrainPollMs);
      QObject::connect(FDrainPoll.get(), &QTimer::timeout, [this] {
        if (Dropped() || Sock->UnackedBytes() > 0) return;
        EntryGuard guard(*this);
        Finish();
      });
    }
    FDrainPoll->start();
    return;
  }
  Finish();
}

void TicqDCSendFile::Finish() {
  if (Dropped() || FStage != TStage::Closing) return;
  if (FDrainPoll) FDrainPoll->stop();
  Running = false;
  FStage = TStage::Done;
  if (!RaiseEvent(DC_EVENT_SEND_FINISH)) return;
  DropSession();
}

void TicqDCSendFile::OnSocketGone() {
  // A receiver that closes once it has taken the last byte has the file.
  if (FStage == TStage::Closing && Sock->UnackedBytes() == 0) {
    Finish();
    return;
  }
  if (UnderWay()) {
    // One that was never reached did not leave: it did not answer.
    Abort(FStage == TStage::Connecting ? kTextReceiverSilent : kTextReceiverLeft);
    return;
  }
  FStage = TStage::Done;
  DropSession();
}

void TicqDCSendFile::Abort(const char* Reason) {
  if (Dropped()) return;
  if (FDrainPoll) FDrainPoll->stop();
  if (Reason != nullptr && UnderWay() && !FReasonGiven) {
    OnIntError(this, ERR_INTERNAL, Reason);
    if (Dropped()) return;
  }
  Running = false;
  Aborted = true;
  FStage = TStage::Done;
  if (FStarted && !RaiseEvent(DC_EVENT_SEND_FINISH)) return;
  DropSession();
}

}  // namespace icq
