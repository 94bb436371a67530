#pragma once
// TicqBaseDC: one TCP connection with one peer, owned by the direct-connection
// manager (TicqDCM). It frames peer packets on the stream (2-byte little-endian
// length, at most 8192 body bytes), runs the peer-init handshake with its
// security check, records activity for the idle watchdog, and passes every packet
// it does not consume to the manager's OnHandle.
//
// Threading: main thread only; socket events arrive there through the socket
// layer's hand-over.
//
// Failures never throw: they reach OnError (relayed to the manager's OnError) and
// end in the session being dropped. Dropping closes the socket and takes the
// session out of its peer's slot and out of the manager's list; the object itself
// is freed later from the event loop (never inside one of its own handlers), and
// Dropped() tells code that still holds it that it is finished. A handler called
// by a session may drop it or free the whole manager: the session checks Dropped()
// after every call out and touches nothing of the manager or its peer afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "icq/codec/errors.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"
#include "icq/direct/detail/peer_framer.h"
#include "icq/direct/direct_types.h"
#include "icq/net/net_events.h"

namespace icq {

class TicqDCM;
class TMySocket;
class TSrvSocket;

class TicqBaseDC {
 public:
  TicqBaseDC(TicqDCM* AManager, std::uint32_t AMyUIN, bool AIncoming);
  TicqBaseDC(const TicqBaseDC&) = delete;
  TicqBaseDC& operator=(const TicqBaseDC&) = delete;
  // Frees the socket (its worker is told to stop; no event follows) and the
  // listener.
  virtual ~TicqBaseDC();

  // Relays to OnError.
  virtual void OnIntError(void* Sender, TErrorType Kind, const std::string& Text);
  virtual bool Start() { return false; }
  virtual void Stop() {}
  // Bytes that may wait in the socket's send queue: above it SendData reports
  // kTextStalledPeer through OnError and drops the session.
  static constexpr std::size_t kSendQueueLimit = 1024 * 1024;
  static const char* const kTextStalledPeer;

  // Sends the packet's first Pos bytes behind their length. True when queued; a
  // session whose socket is not connected, or whose peer leaves more than
  // kSendQueueLimit unread, ends as its connection's loss does (OnSocketGone)
  // and answers false.
  virtual bool SendData(const TRawPkt& Pkt);
  // One received frame (length field first, `Length` bytes in all). True when
  // consumed; Pkt.Pos tells the manager how far the packet was read.
  virtual bool HandlePacket(TRawPkt& Pkt, std::uint32_t Length);

  // Replaces the session's socket (the previous one is freed) and routes its
  // events to this session.
  void SetCSck(std::unique_ptr<TMySocket> Socket);

  // True once the session was dropped: it does nothing more and is about to be
  // freed.
  bool Dropped() const { return FDropped; }
  // Sessions alive in the process, dropped ones not yet freed included (tests).
  static int LiveCount();

  TicqDCM* Manager = nullptr;   // null once dropped
  TicqDCEvent OnDCEvent;        // file-transfer events, kind in EventKind
  std::uint32_t RemoteUIN = 0;  // 0 while an incoming session is unidentified
  std::uint16_t LocalPort = 0;
  bool Incoming = false;
  // Copied from the manager; direct connections never use a proxy.
  TProxyType ProxyType = P_NONE;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  bool ProxyAuth = false;
  std::string ProxyPass;
  std::string ProxyUserID;
  bool ProxyResolve = false;
  TOnError OnError;
  TOnParseDirectPkt OnPktDump;
  TOnHandle OnHandle;
  // The peer's record in the manager's table, or the provisional one of an
  // incoming session that does not know its peer yet. Null once dropped.
  TDirectUser* User = nullptr;
  std::unique_ptr<TMySocket> Sock;
  std::unique_ptr<TSrvSocket> Listener;  // receive-file sessions only
  // The last frame handed to HandlePacket (cut at 8192 bytes).
  TRawPkt RecvPkt;
  std::uint32_t EventKind = 0;
  std::uint32_t MyUIN = 0;

 protected:
  // Held by every socket and listener handler of the session, and by every call
  // of the manager into it, while it runs, so
  // that a session dropped inside one is freed only after the outermost returns.
  struct EntryGuard {
    explicit EntryGuard(TicqBaseDC& Session);
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;
    ~EntryGuard();
    TicqBaseDC& dc;
  };

  // Socket events.
  void OnSockConnectError(void* Sender);
  void OnSockError(void* Sender);
  virtual void OnConnect(void* Sender);
  void OnReceive(void* Sender, int Socket, const std::uint8_t* Buffer, std::uint32_t BufLen);
  // A disconnect or socket failure; the default drops the session.
  virtual void OnSocketGone() { DropSession(); }
  // The peer's init failed the checks (reported already); the default drops the
  // session.
  virtual void RefuseInit() { DropSession(); }
  // Whether a peer init may carry `Cookie`: the accepting side expects the
  // peer's own, as the service announced it; the connecting side its own back.
  virtual bool CookieAccepted(std::uint32_t Cookie, const TDirectUser& Peer) const;
  // Called once the outermost handler of the session has returned.
  virtual void Settled() {}
  // Called when the session is dropped, after its socket and listener closed.
  virtual void Detached() {}
  // A handler of the session is on the stack.
  bool Busy() const { return FDepth > 0; }

  // A whole frame taken off the stream. The default loads it into RecvPkt, runs
  // HandlePacket and passes what it did not consume to OnHandle.
  virtual void HandleFrame(const std::uint8_t* Frame, std::uint32_t Length);

  // Closes the socket, empties the slot of User that names this session (clearing
  // Established when it is the normal one) and hands the session to the manager
  // to free. Does nothing the second time.
  void DropSession();
  // Raises OnDCEvent with `Kind`; false when the session was dropped meanwhile.
  bool RaiseEvent(std::uint32_t Kind);
  // Sends raw frame bytes (length field included) and dumps them.
  bool SendFrame(const std::uint8_t* Frame, std::uint32_t Length);
  // Tick of the manager's clock, ms.
  std::uint32_t Tick() const;
  void Touch();
  // The slot of User that names this session, or null.
  TicqBaseDC** OwnSlot() const;
  // The fields of a peer init that the checks look at.
  struct TPeerInit {
    std::uint16_t Version = 0;
    std::uint32_t Target = 0;
    std::uint32_t Port = 0;
    std::uint32_t Sender = 0;
    std::uint8_t Flag = 0;
    std::uint32_t PortAgain = 0;
    std::uint32_t Cookie = 0;
  };
  // Reads a peer init from Pos (just past its command byte); false when the
  // packet ends first.
  static bool ReadPeerInit(TRawPkt& Pkt, TPeerInit& Init);
  // Reads a peer init (Pos just past its command byte), checks it and answers it.
  bool HandlePeerInit(TRawPkt& Pkt);
  // A packet of the handshake (peer init, ack, init 2), the only ones taken
  // before the peer's init has passed the checks.
  static bool HandshakePacket(const std::uint8_t* Frame, std::uint32_t Length);
  // Raises OnPktDump for a whole frame; false when the session was dropped.
  bool DumpFrame(const std::uint8_t* Frame, std::uint32_t Length, bool In);
  // An incoming session whose peer has not named itself yet.
  bool Unidentified() const { return FProvisional != nullptr; }
  // The handshake bound: from BeginHandshake until EndHandshake the manager's
  // idle timer drops the session once HandshakeTimeout has passed.
  void BeginHandshake();
  void EndHandshake() { FHandshaking = false; }
  // The handshake bound passed; the default drops the session, raising nothing.
  virtual void HandshakeExpired() { DropSession(); }
  // Each tick of the manager's idle timer, before the bound is looked at: a
  // session that measures its peer's progress restarts the bound here.
  virtual void IdleTick() {}

  static const char* const kTextPacketError;
  static const char* const kTextSecurity;
  static const char* const kTextOverrun;

  // The peer's init passed the checks; before, only handshake packets are taken.
  bool FInitChecked = false;
  // The peer's init was cut short: the session is dropped once the frame was
  // passed on, as the handshake can never complete.
  bool FInitBroken = false;

 private:
  friend class TicqDCM;
  // Marks the session dropped, closes its socket and listener; nothing is freed.
  void Detach();
  // Frees the session from the event loop, never inside one of its handlers.
  static void FreeLater(std::unique_ptr<TicqBaseDC> Session);

  std::unique_ptr<TDirectUser> FProvisional;  // owned while unidentified
  bool FHandshaking = false;
  std::uint32_t FHandshakeSince = 0;  // manager's tick, ms
  detail::PeerFramer FFramer;
  bool FDropped = false;
  int FDepth = 0;                     // socket handlers of this session on the stack
  std::unique_ptr<TicqBaseDC> FSelf;  // ownership parked while FDepth > 0
  // Frame buffer for sending: length field and one body.
  std::unique_ptr<std::uint8_t[]> FSendBuf;
};

}  // namespace icq
