#pragma once
// TicqDCM: everything the client knows about direct (peer-to-peer) connections:
// the table of peers learned from the server, the sessions open with them (owned
// here), the listening socket on which peers connect, and an idle watchdog that
// closes normal sessions silent for more than 324 seconds and sessions whose
// handshake has not completed within HandshakeTimeout. When both sides connect
// at once, each keeps the connection opened by the lower UIN. TDirectControl is
// the class the client creates; it adds nothing.
//
// Threading: create, use and free on the main thread (the one running the Qt
// event loop). Every event is raised on that thread.
//
// Failures never throw. Errors of the sessions and of the listener reach OnError
// (a listener that cannot start on any port it tries leaves the manager unable to
// take incoming connections; outgoing ones still work).
//
// Re-entrancy and lifetime: a handler may call any operation or free the manager.
// Sessions are never freed inside their own handlers, nor while an operation
// called on the manager is working in them: a dropped session is freed from the
// event loop once nothing of it is on the stack. EstabilishConnection and ConnectionEstabilished
// run the event loop while they wait (at most about 3.1 s); a handler run there
// may free the manager, in which case they return at once, touching nothing of it,
// and ConnectionEstabilished answers false. Freeing the manager raises nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/codec/errors.h"
#include "icq/codec/peer_packets.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"
#include "icq/direct/direct_types.h"
#include "icq/net/net_events.h"

namespace icq {

class TicqBaseDC;
class TMySocket;
class TSrvSocket;
class TTHreadTimer;

class TicqDCM {
 public:
  // Idle limit of a normal session, and the tick before which it is not applied.
  static constexpr std::uint32_t kIdleLimitMs = 324000;
  static constexpr int kIdleTimerIntervalMs = 1000;

  // Chooses ListenPort (FindBindPort), starts listening there and starts the idle
  // timer. `Tick` is the clock of activity and the watchdog; it must outlive the
  // manager.
  explicit TicqDCM(std::uint32_t AUIN, const Clock& Tick = SystemClock());
  TicqDCM(const TicqDCM&) = delete;
  TicqDCM& operator=(const TicqDCM&) = delete;
  virtual ~TicqDCM();

  // A known peer gets the new cookie, addresses and port, loses Established and
  // all its sessions (a file transfer under way ends with its abort event:
  // kind 128 with Aborted set, or OnFTAborted); an unknown one is added.
  // Addresses in host order.
  void AddUser(std::uint32_t UIN, std::uint32_t Cookie, std::uint16_t Port, std::uint32_t IntIP,
               std::uint32_t ExtIP);
  // New details of a peer, as its presence announces them: the sessions under
  // way go on with the details they started with, the new ones serve the
  // sessions opened from here on. An unknown peer is added. Raises nothing.
  void UpdateUser(std::uint32_t UIN, std::uint32_t Cookie, std::uint16_t Port,
                  std::uint32_t IntIP, std::uint32_t ExtIP);
  bool GetUserIndex(std::uint32_t UIN, std::size_t& Index) const;
  // The peer's record, or null; valid until the peer is deleted or the manager
  // freed.
  TDirectUser* GetUser(std::uint32_t UIN) const;
  // Deletes the peer's sessions and its record.
  void DeleteUser(std::uint32_t UIN);
  // Empties the slot and drops the session it names, if any (its socket is closed
  // at once, the object freed from the event loop). Other slots are untouched.
  void DeleteDC(TicqBaseDC*& Slot);

  // This client's addresses (host order) and listening port (0 when none).
  std::uint32_t ExtIP() const { return FMyInfo.ExtIP; }
  std::uint32_t IntIP() const { return FMyInfo.IntIP; }
  std::uint16_t ListenPort() const { return FListenPort; }
  const TDirectUser& MyInfo() const { return FMyInfo; }
  // The cookie this client announced with its status: a peer connecting here
  // must present it, and our answer carries it back. 0 until set.
  void SetOwnCookie(std::uint32_t Cookie) { FMyInfo.Cookie = Cookie; }
  std::uint32_t UIN() const { return FUIN; }

  // Queues the packet (its first Pos bytes) on the peer's normal session; false,
  // sending nothing, unless the peer is known, Established and has one. True even
  // when that send then fails.
  bool SendData(std::uint32_t UIN, const TRawPkt& Packet);
  // The same on the peer's receive-file session, Established not needed.
  bool SendDataFile(std::uint32_t UIN, const TRawPkt& Packet);

  // Opens a normal session to a known peer that is not Established and waits for
  // the handshake: up to ConnectWait for the TCP connection, then up to
  // HandshakeWait for Established, running the event loop meanwhile and ending as
  // soon as it is there (or the session failed).
  void EstabilishConnection(std::uint32_t UIN);
  // Established at once when set, else after EstabilishConnection. False for an
  // unknown peer and when a handler freed the manager during the wait.
  bool ConnectionEstabilished(std::uint32_t UIN);

  // File transfers. AddFileUser: replaces the peer's receive session by a new one
  // listening on a port chosen here (returned through Port) and copies the
  // request (if given) with that port; a replaced transfer that was not complete
  // raises OnFTAborted first. False, with Port 0 and no receive session,
  // for an unknown peer, when no port of the range is free, when no listener
  // could start (reported through OnError), or when a handler freed the manager
  // meanwhile.
  bool AddFileUser(std::uint32_t UIN, std::uint16_t& Port, const TFTRequestRec* Request);
  // Replaces a known peer's send session by a new, not yet started one for Rec.
  void SetFileRecord(std::uint32_t UIN, const TSendFileRec& Rec);
  // Starts the peer's send session (if any) towards the peer's file port.
  void AddSendFileUser(std::uint32_t UIN, std::uint16_t& Port, std::uint16_t& Seq);
  // Ends the peer's receive session, raising nothing. Always true.
  bool StopFileReceiving(std::uint32_t UIN);
  // Ends the peer's send session; a transfer under way raises kind 128 (aborted).
  void StopFileSending(std::uint32_t UIN);

  // Relays of the sessions' calls (sender kept).
  void InternalOnErrorProc(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg);
  void InternalOnPktDump(void* Sender, const void* Buffer, std::uint32_t BufLen, bool Incoming,
                         std::uint32_t UIN);
  void InternalOnHandle(void* Sender, std::uint32_t UIN, TRawPkt& Packet, std::uint32_t Length);
  // Raises the file-transfer event of the session's EventKind.
  void HandleDCEvent(TicqBaseDC* Session);

  // Run by the idle timer every second (the handshake bound, then the idle
  // limit); public so that a test can run it at once.
  void OnIdleTimer();

  // Sessions in the list (dropped ones are out of it) and known peers.
  std::size_t SessionCount() const { return FSessions.size(); }
  std::size_t UserCount() const { return FUsers.size(); }
  const Clock& TickSource() const { return FTick; }

  // Bounds of EstabilishConnection's waits.
  std::chrono::milliseconds ConnectWait{100};
  std::chrono::milliseconds HandshakeWait{3010};
  // A normal session whose handshake has not completed this long after it
  // began (on the manager's clock) is dropped by the idle timer, silently. File
  // transfers end reported as aborted: a send session whose receiver has not
  // acknowledged the file announcement this long after the start (or after the
  // connection opened), or has taken no byte this long (by the idle timer's
  // ticks) while the queue was full or the last file drained; a receive session without a sender that passed the init this long
  // after the acceptance, or whose sender has been silent this long while it
  // was its turn to send (OnFTAborted). Below 2^32 ms.
  std::chrono::milliseconds HandshakeTimeout{30000};

  // Makes the socket of each outgoing session (normal and send-file), never
  // null; unset, a TMySocket. Tests stand in sockets without a connection.
  std::function<std::unique_ptr<TMySocket>()> SocketSource;

  // The listener's handler: an incoming normal session around each accepted
  // connection. Public so that a test can hand over a socket of its own.
  void OnSrvSockConnect(void* Sender, std::unique_ptr<TMySocket> Socket);

  // Copied to every session; direct connections never use a proxy.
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
  TOnFTInit OnFTInit;
  TOnFTStart OnFTStart;
  TOnFTFileData OnFTFileData;
  TOnSendFileStart OnSendFileStart;
  TOnSendFileData OnSendFileData;
  TOnSendFileFinish OnSendFileFinish;
  TOnFTAborted OnFTAborted;

 private:
  friend class TicqBaseDC;

  // A socket for an outgoing session, from SocketSource when set.
  std::unique_ptr<TMySocket> NewSocket() const;
  // Gives a new session the manager's settings and relays.
  void Adopt(TicqBaseDC& Session);
  TicqBaseDC* Register(std::unique_ptr<TicqBaseDC> Session);
  // Takes the session out of the list and has it freed from the event loop.
  void Release(TicqBaseDC* Session);
  void DeleteSessions(TDirectUser& User);
  // Ends the peer's file transfers under way with their abort events; false when
  // a handler freed the manager.
  bool AbortTransfers(std::uint32_t UIN);
  // Runs the event loop until `Done` holds or `Bound` passed; false when the
  // manager was freed meanwhile.
  bool Pump(const std::function<bool()>& Done, std::chrono::milliseconds Bound);

  std::uint32_t FUIN;
  const Clock& FTick;
  bool Destroying = false;
  std::uint16_t FListenPort = 0;
  TDirectUser FMyInfo;
  std::unique_ptr<TSrvSocket> FListener;
  std::unique_ptr<TTHreadTimer> FIdleTimer;
  std::vector<std::unique_ptr<TDirectUser>> FUsers;
  std::vector<std::unique_ptr<TicqBaseDC>> FSessions;
  // Expires when the manager is freed; waits check it after running the loop.
  std::shared_ptr<char> FLife = std::make_shared<char>();
};

class TDirectControl : public TicqDCM {
 public:
  using TicqDCM::TicqDCM;
};

}  // namespace icq
