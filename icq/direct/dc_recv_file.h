#pragma once
// TicqDCRecvFile: the receiving side of a file transfer. It listens on its own
// port (announced to the peer in the acceptance of its request) until a
// connection there presents a peer init that passes the checks, runs the
// handshake on it as an incoming session, then raises the file-transfer events
// through OnDCEvent: kind 2 on the peer's file init (answered with a file init
// ack), kind 4 on each file start (the owner answers with a file init 2 through
// the manager's SendDataFile when ready), kind 8 on each data packet. After the
// last packet of the last file it closes and drops itself.
//
// Connections at the port: up to kMaxWaiting wait for their peer init at once
// (more are closed as they come), each for kInitWaitMs on the manager's clock
// at most (looked at on the manager's idle tick): silent ones cannot hold the
// port. One whose init fails the checks, is cut short
// or comes in an oversized frame is reported through OnError and closed; so is
// one that leaves before its init. The listener goes on waiting for the sender
// meanwhile. The sender's init must carry the peer's cookie as it was when the
// transfer was accepted, or as the service announces it now.
//
// Bounds: a sender that has not passed the init within the manager's
// HandshakeTimeout of the acceptance ends the transfer, however many
// connections came and went. Once it passed, while it is the sender's turn (the
// handshake and the file announcements, the data after the owner's file init 2)
// a sender silent that long ends it too; the owner's own turn (between kind 4
// and its file init 2) has no bound. Data beyond the announced file size is a
// protocol error that ends the transfer; the owner never sees it.
//
// Threading, failures and lifetime: as TicqBaseDC. A session that ends before
// its last file is complete, other than by the owner's own stop, raises the
// manager's OnFTAborted, once; where the sender is at fault, OnError tells why
// first (in Russian).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "icq/direct/base_dc.h"

namespace icq {

class TicqDCRecvFile : public TicqBaseDC {
 public:
  // Connections that may wait for their peer init at once.
  static constexpr std::size_t kMaxWaiting = 4;
  // How long a connection may wait there without presenting its peer init.
  static constexpr std::uint32_t kInitWaitMs = 5000;
  // Reasons reported through OnError before OnFTAborted.
  static const char* const kTextNoSender;
  static const char* const kTextSenderSilent;
  static const char* const kTextSenderLeft;

  TicqDCRecvFile(TicqDCM* AManager, std::uint32_t AMyUIN, std::uint16_t APort,
                 std::uint32_t ARemoteUIN);
  ~TicqDCRecvFile() override;

  // Starts listening on RequestRec.Port. False when the port cannot be bound or
  // listened on (the listener's error also reaches OnError).
  bool Start() override;
  // Closes the sender's connection and every waiting one and stops listening. No
  // event follows.
  void Stop() override;
  bool HandlePacket(TRawPkt& Pkt, std::uint32_t Length) override;
  // Starts the silence bound when the owner's file init 2 goes out.
  bool SendData(const TRawPkt& Pkt) override;
  // Every announced file arrived whole.
  bool Complete() const;
  // The listener's handler: a connection that may be the sender's. Public so
  // that a test can hand over a socket of its own.
  void OnClientConnected(void* Sender, std::unique_ptr<TMySocket> Socket);
  // Ends the transfer as the sender's fault would: `Reason` (if any) through
  // OnError, then OnFTAborted unless it is complete, then the session is dropped.
  void Abort(const char* Reason);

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
  bool Accepted = false;  // a connection passed the init: the sender's

 protected:
  void HandleFrame(const std::uint8_t* Frame, std::uint32_t Length) override;
  void OnSocketGone() override;
  void RefuseInit() override;
  bool CookieAccepted(std::uint32_t Cookie, const TDirectUser& Peer) const override;
  void HandshakeExpired() override;
  void IdleTick() override;
  void Settled() override;
  void Detached() override;

 private:
  // One connection at the listening port, with its own framing.
  struct TConnection {
    std::unique_ptr<TMySocket> Socket;  // moved to Sock while it is the sender's
    detail::PeerFramer Framer;
    std::uint32_t Since = 0;  // manager's tick when it came
    bool Closed = false;
  };

  void OnListenerError(void* Sender, TErrorType Kind, const std::string& Text);
  void OnConnectionData(TConnection* Conn, const std::uint8_t* Bytes, std::uint32_t Count);
  void OnConnectionGone(TConnection* Conn);
  // The connection whose peer init is being checked becomes the session's.
  void TakeForCheck(TConnection* Conn);
  // Its init passed: the others are closed and the listener stops.
  void SenderFound();
  // The connection being checked failed; the listener goes on.
  void DropCandidate();
  void Close(TConnection& Conn);
  // Frees closed connections from the event loop once no handler is on the stack.
  void SweepLater();
  bool FileData(const std::uint8_t* Bytes, std::uint32_t Count);
  // Whether the sender is due to send: then the handshake bound applies,
  // restarted by every frame.
  void SenderTurn(bool Waiting);

  bool FStarted = false;   // kind 2 raised
  bool FFileOpen = false;  // a file started and not complete
  bool FSenderTurn = false;
  std::uint32_t FCookieAtStart = 0;
  std::vector<std::unique_ptr<TConnection>> FConnections;
  TConnection* FSender = nullptr;  // its socket is Sock
  bool FSweepWanted = false;
  bool FSweepPosted = false;
  // Expires with the session, for the sweep posted to the event loop.
  std::shared_ptr<char> FLife = std::make_shared<char>();
};

}  // namespace icq
