#pragma once
// TicqDCRecvFile: the receiving side of a file transfer. It listens on its own
// port (announced to the peer in the acceptance of its request), takes the one
// connection the peer makes, runs the handshake as an incoming session, then
// raises the file-transfer events through OnDCEvent: kind 2 on the peer's file
// init (answered with a file init ack), kind 4 on each file start (the owner
// answers with a file init 2 through the manager's SendDataFile when ready), kind
// 8 on each data packet. After the last packet of the last file it closes and
// drops itself.
//
// Bounds: while it is the sender's turn (connecting, the handshake and the file
// announcements, the data after the owner's file init 2) a sender silent for the
// manager's HandshakeTimeout ends the transfer (until the sender's init has
// passed the checks, counted from the connection, whatever it sends); the
// owner's own turn (between kind 4 and its file init 2) has no bound. Data
// beyond the announced file size is a protocol error that ends the transfer;
// the owner never sees it.
//
// Threading, failures and lifetime: as TicqBaseDC. A session that ends before its
// last file is complete, other than by the owner's own stop, raises the manager's
// OnFTAborted, once.

#include <cstdint>
#include <memory>
#include <string>

#include "icq/direct/base_dc.h"

namespace icq {

class TicqDCRecvFile : public TicqBaseDC {
 public:
  TicqDCRecvFile(TicqDCM* AManager, std::uint32_t AMyUIN, std::uint16_t APort,
                 std::uint32_t ARemoteUIN);
  ~TicqDCRecvFile() override;

  // Starts listening on RequestRec.Port. False when the port cannot be bound or
  // listened on (the listener's error also reaches OnError).
  bool Start() override;
  // Disconnects an accepted connection, else stops listening. No event follows.
  void Stop() override;
  bool HandlePacket(TRawPkt& Pkt, std::uint32_t Length) override;
  // Starts the silence bound when the owner's file init 2 goes out.
  bool SendData(const TRawPkt& Pkt) override;
  // Every announced file arrived whole.
  bool Complete() const;
  // The listener's handler: adopts the sender's connection (the first one only)
  // and stops listening. Public so that a test can hand over a socket of its own.
  void OnClientConnected(void* Sender, std::unique_ptr<TMySocket> Socket);

  // The accepted request: Port is the listening port; FileName and FileSize are
  // those of the current file.
  TFTRequestRec RequestRec;
  TFTStartRec StartRec;
  std::string Nick;
  std::uint32_t TotalBytes = 0;
  std::uint32_t Received = 0;  // bytes of the current file
  std::uint32_t FilesDone = 0;
  // The data of the kind 8 event being raised.
  const std::uint8_t* Data = nullptr;
  std::uint32_t DataLen = 0;
  bool LastPacket = false;
  bool Accepted = false;  // the listener has handed over its connection

 protected:
  void HandleFrame(const std::uint8_t* Frame, std::uint32_t Length) override;
  void OnSocketGone() override;
  void HandshakeExpired() override { OnSocketGone(); }

 private:
  void OnListenerError(void* Sender, TErrorType Kind, const std::string& Text);
  bool FileData(const std::uint8_t* Bytes, std::uint32_t Count);
  // Whether the sender is due to send: then the handshake bound applies,
  // restarted by every frame.
  void SenderTurn(bool Waiting);

  bool FStarted = false;   // kind 2 raised
  bool FFileOpen = false;  // a file started and not complete
  bool FSenderTurn = false;
};

}  // namespace icq
