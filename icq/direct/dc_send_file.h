#pragma once
// TicqDCSendFile: the sending side of a file transfer. Created from the offer
// (SetFileRecord), started once the peer accepted it (AddSendFileUser): it
// connects to the peer's file port, opens the handshake, announces the files
// (file init) and each file (file start), and once the peer answers a file start
// with a file init 2 it streams that file's data, asking the owner for each piece
// through kind 64. Kind 32 is raised when the session starts and before each
// further file, kind 128 after each file and when the transfer is cut short.
//
// Pacing: the next data packet is asked for as soon as the socket's send queue has
// room: while less than kSendHighWater bytes wait there, and again each time the
// socket's worker has drained it to kSendLowWater. So the queue holds at most a
// few packets and a large file is never held in memory whole. An owner that has
// no data ready answers kind 64 with DataLen 0 and no last-packet flag: that
// empty data packet goes out and the owner is asked again about kRetryMs later
// (a single-shot timer on the main thread), not at once.
//
// What the receiver took is what its system acknowledged (the socket's
// UnackedBytes, our queue included); the last file is reported finished (kind
// 128) only once all of it was acknowledged, or the receiver closed with
// nothing left unacknowledged.
//
// Bounds (the manager's HandshakeTimeout, on its clock): from Start until the
// receiver acknowledges the file announcement, and once the queue is full (or
// the last file is out) from the last tick of the manager's idle timer at which
// the receiver took a byte. Waiting for the receiver's file init 2 has no
// bound: that is its owner's turn.
//
// Threading, failures and lifetime: as TicqBaseDC. A transfer that ends before
// the receiver took its last byte (the peer disconnects or stops reading, the
// connection fails, the owner stops it) raises kind 128 once with Aborted set;
// where the receiver is at fault, OnError tells why first, once (in Russian).
// The session is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "icq/direct/base_dc.h"

class QTimer;

namespace icq {

class TicqDCSendFile : public TicqBaseDC {
 public:
  static constexpr std::size_t kSendHighWater = 32 * 1024;
  static constexpr std::size_t kSendLowWater = 8 * 1024;
  static constexpr int kRetryMs = 1;
  // How often the system's count is looked at while the last bytes drain.
  static constexpr int kDrainPollMs = 5;
  // Reported when the receiver asks to resume a file part-way: the resume is
  // refused and the transfer ends as aborted (kind 128).
  static const char* const kTextResumeRefused;
  // Reasons reported through OnError before kind 128.
  static const char* const kTextReceiverSilent;
  static const char* const kTextReceiverStalled;
  static const char* const kTextReceiverLeft;

  // Takes the unconnected socket that Start connects.
  TicqDCSendFile(TicqDCM* AManager, std::uint32_t AMyUIN, const TSendFileRec& Rec,
                 std::unique_ptr<TMySocket> Socket);
  ~TicqDCSendFile() override;

  // Connects to the peer record's ExtIP at FilePort, raises kind 32 and answers
  // true.
  bool Start() override;
  // Disconnects; a transfer under way is reported as aborted (kind 128).
  void Stop() override;
  bool HandlePacket(TRawPkt& Pkt, std::uint32_t Length) override;

  TSendFileRec SendFileRec;
  std::uint16_t FilePort = 0;  // the peer's, from its acceptance
  std::uint16_t Seq = 0;       // of the acceptance; kept, not used
  // The piece being asked for by kind 64: the owner writes up to DataLen bytes
  // (kFileDataMax on entry) and sets DataLen and LastPacket.
  std::unique_ptr<std::uint8_t[]> Buffer;
  std::uint32_t DataLen = 0;
  bool LastPacket = false;
  bool Finishing = false;  // the current file's last packet went out
  bool Running = false;    // data is flowing
  bool Aborted = false;
  bool InitSent = false;
  // Largest number of bytes seen queued on the socket (benchmarks).
  std::size_t PeakQueued = 0;

 protected:
  void OnConnect(void* Sender) override;
  void OnSocketGone() override;
  void HandshakeExpired() override;
  void IdleTick() override;
  void OnIntError(void* Sender, TErrorType Kind, const std::string& Text) override;

 private:
  enum class TStage { Idle, Connecting, WaitInitAck, WaitInit2, Sending, Closing, Done };

  void OnSockDataSent(void* Sender);
  // Sends data packets while the queue has room.
  void Pump();
  // Asks the owner again after kRetryMs; the pump waits for it meanwhile.
  void ScheduleRetry();
  bool RetryPending() const;
  bool SendDataPacket(const std::uint8_t* Data, std::uint32_t Count);
  // After the owner's last packet: reports the file, then announces the next one
  // or closes. False: stop pumping.
  bool FinishFile();
  bool SendFileStart();
  // Checks the receiver's peer init; a failing one is reported and ends the
  // transfer as aborted.
  bool ReceiverInitPasses(TRawPkt& Pkt);
  // Reports the transfer finished and drops the session once the receiver has
  // acknowledged every byte.
  void CloseWhenDrained();
  void Finish();
  // Started and not yet finished or ended.
  bool UnderWay() const;
  // Reports `Reason` (if any) through OnError and kind 128 with Aborted set
  // (when started), then drops the session.
  void Abort(const char* Reason = nullptr);
  // The queue is full, or the last file is out: the bound runs, restarted at
  // each tick at which the receiver took bytes.
  void Stalled();

  TStage FStage = TStage::Idle;
  bool FStarted = false;  // kind 32 raised by Start
  bool FPumping = false;
  bool FStalled = false;
  std::size_t FUnackedAt = 0;  // unacknowledged bytes when the bound last began
  bool FReasonGiven = false;   // OnError told the owner why already
  std::unique_ptr<std::uint8_t[]> FFrame;  // one data packet with its length field
  std::unique_ptr<QTimer> FRetry;          // created on the first empty answer
  std::unique_ptr<QTimer> FDrainPoll;      // while the last bytes drain
};

}  // namespace icq
