/*
 * Keeps the known peers (FUsers) and owns every direct session (FSessions), each peer pointing at
 * up to four of them through its slots. Sessions are created for outgoing normal connections, for
 * connections arriving at the listener (with a provisional peer record), and for file receiving
 * and sending. Each session's callbacks are routed to the manager's own handlers. Any handler may
 * free the manager, so code that calls out keeps a weak copy of FLife and returns once it has
 * expired. A released session is detached at once and freed later from the event loop. The idle
 * timer drives each session's tick, the handshake bound and the idle limit of normal sessions.
 */
#include "icq/direct/direct_manager.h"

#include <arpa/inet.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <list>

#include "icq/codec/thread_timer.h"
#include "icq/direct/base_dc.h"
#include "icq/direct/dc_normal.h"
#include "icq/direct/dc_recv_file.h"
#include "icq/direct/dc_send_file.h"
#include "icq/net/my_socket.h"
#include "icq/net/server_socket.h"

namespace icq {

namespace {

// Listeners try another port when the one chosen was taken between the probe and
// the bind.
constexpr int kListenAttempts = 3;

}  // namespace

TicqDCM::TicqDCM(std::uint32_t AUIN, const Clock& Tick) : FUIN(AUIN), FTick(Tick) {
  FListenPort = FindBindPort();
  // The local address is turned into host order and serves as both the external and internal
  // address until something else sets them.
  const std::uint32_t local = ntohl(GetLocalIP());
  FMyInfo.UIN = AUIN;
  FMyInfo.ExtIP = local;
  FMyInfo.IntIP = local;
  FMyInfo.LastActivity = FTick.TickMs();

  FListener = std::make_unique<TSrvSocket>();
  FListener->OnClientConnected = [this](void* Sender, std::unique_ptr<TMySocket> Socket) {
    OnSrvSockConnect(Sender, std::move(Socket));
  };
  FListener->OnError = [this](void* Sender, TErrorType Kind, const std::string& Text) {
    InternalOnErrorProc(Sender, Kind, Text);
  };
  // Another process may take the port between the probe and the bind.
  for (int attempt = 1; FListenPort != 0 && !FListener->StartServer(FListenPort); ++attempt) {
    if (attempt == kListenAttempts) break;
    FListenPort = FindBindPort();
  }
  FMyInfo.Port = FListenPort;

  FIdleTimer = std::make_unique<TTHreadTimer>();
  FIdleTimer->SetInterval(kIdleTimerIntervalMs);
  FIdleTimer->SetOnTimer([this](void*) { OnIdleTimer(); });
  FIdleTimer->SetActive(true);
}

// The timer goes first so that no tick runs during teardown. Resetting FLife expires the weak
// copies held by frames further up the stack, so they return without touching the manager. The
// listener's handlers are cleared before it stops, so no connection is adopted meanwhile.
TicqDCM::~TicqDCM() {
  FIdleTimer.reset();
  if (Destroying) return;
  Destroying = true;
  FLife.reset();
  if (FListener) {
    FListener->OnClientConnected = nullptr;
    FListener->OnError = nullptr;
    FListener->StopServer();
    FListener.reset();
  }
  while (!FUsers.empty()) DeleteUser(FUsers.back()->UIN);
  while (!FSessions.empty()) Release(FSessions.back().get());
}

void TicqDCM::AddUser(std::uint32_t UIN, std::uint32_t Cookie, std::uint16_t Port,
                      std::uint32_t IntIP, std::uint32_t ExtIP) {
  // Aborting the peer's transfers runs the owner's handlers; false means the manager was freed
  // there. The peer is looked up again below because a handler may have deleted it.
  if (GetUser(UIN) != nullptr && !AbortTransfers(UIN)) return;
  if (TDirectUser* user = GetUser(UIN)) {
    user->Cookie = Cookie;
    user->ExtIP = ExtIP;
    user->IntIP = IntIP;
    user->Port = Port;
    // A known peer announced again loses its connected state and all its sessions.
    user->Established = false;
    DeleteSessions(*user);
    return;
  }
  auto user = std::make_unique<TDirectUser>();
  user->UIN = UIN;
  user->Cookie = Cookie;
  user->ExtIP = ExtIP;
  user->IntIP = IntIP;
  user->Port = Port;
  FUsers.push_back(std::move(user));
}

void TicqDCM::UpdateUser(std::uint32_t UIN, std::uint32_t Cookie, std::uint16_t Port,
                         std::uint32_t IntIP, std::uint32_t ExtIP) {
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr) {
    AddUser(UIN, Cookie, Port, IntIP, ExtIP);
    return;
  }
  // Sessions read what they need of these when they start (a receive keeps the
  // cookie it was accepted with), so those under way are not touched.
  user->Cookie = Cookie;
  user->ExtIP = ExtIP;
  user->IntIP = IntIP;
  user->Port = Port;
}

// Send first, then receive. The peer is looked up on each pass because the first abort's handler
// may delete it or its slots. True unless the manager was freed.
bool TicqDCM::AbortTransfers(std::uint32_t UIN) {
  const std::weak_ptr<char> life = FLife;
  for (const bool sending : {true, false}) {
    TDirectUser* user = GetUser(UIN);
    if (user == nullptr) return true;
    TicqBaseDC* session = sending ? user->SendFileSession : user->RecvFileSession;
    if (session == nullptr) continue;
    {
      // Keeps the session alive while its stop raises events, even if a handler releases it.
      TicqBaseDC::EntryGuard guard(*session);
      if (auto* send = dynamic_cast<TicqDCSendFile*>(session)) {
        send->Stop();  // kind 128 with Aborted set when under way
      } else if (auto* recv = dynamic_cast<TicqDCRecvFile*>(session)) {
        recv->Abort(nullptr);
      }
    }
    if (life.expired()) return false;
  }
  return true;
}

bool TicqDCM::GetUserIndex(std::uint32_t UIN, std::size_t& Index) const {
  for (std::size_t i = 0; i < FUsers.size(); ++i) {
    if (FUsers[i]->UIN == UIN) {
      Index = i;
      return true;
    }
  }
  return false;
}

TDirectUser* TicqDCM::GetUser(std::uint32_t UIN) const {
  std::size_t index;
  return GetUserIndex(UIN, index) ? FUsers[index].get() : nullptr;
}

void TicqDCM::DeleteSessions(TDirectUser& User) {
  DeleteDC(User.ChatSession);
  DeleteDC(User.SendFileSession);
  DeleteDC(User.RecvFileSession);
  DeleteDC(User.NormalSession);
}

void TicqDCM::DeleteUser(std::uint32_t UIN) {
  std::size_t index;
  if (!GetUserIndex(UIN, index)) return;
  DeleteSessions(*FUsers[index]);
  FUsers.erase(FUsers.begin() + static_cast<std::ptrdiff_t>(index));
}

// The slot is cleared before the release so that handlers run from there no longer find the
// session through the peer.
void TicqDCM::DeleteDC(TicqBaseDC*& Slot) {
  TicqBaseDC* session = Slot;
  if (session == nullptr) return;
  Slot = nullptr;
  // A peer without a normal session is not connected, whoever ended it (the idle
  // watchdog included), so that it can be connected again.
  if (session->User != nullptr && &session->User->NormalSession == &Slot) {
    session->User->Established = false;
  }
  Release(session);
}

// Takes the session out of FSessions if it is listed there, clears the slot it names for itself
// and detaches it. Deletion is deferred through FreeLater because the session may still be on the
// call stack.
void TicqDCM::Release(TicqBaseDC* Session) {
  std::unique_ptr<TicqBaseDC> owned;
  const auto found = std::find_if(FSessions.begin(), FSessions.end(),
                                  [Session](const auto& held) { return held.get() == Session; });
  if (found != FSessions.end()) {
    owned = std::move(*found);
    FSessions.erase(found);
  }
  if (TicqBaseDC** slot = Session->OwnSlot()) *slot = nullptr;
  Session->Detach();
  TicqBaseDC::FreeLater(std::move(owned));
}

// The proxy settings are copied when a session is registered, so later changes to the manager's
// settings do not reach sessions that already exist.
void TicqDCM::Adopt(TicqBaseDC& Session) {
  Session.ProxyType = ProxyType;
  Session.ProxyHost = ProxyHost;
  Session.ProxyPort = ProxyPort;
  Session.ProxyAuth = ProxyAuth;
  Session.ProxyPass = ProxyPass;
  Session.ProxyUserID = ProxyUserID;
  Session.ProxyResolve = ProxyResolve;
  Session.OnError = [this](void* Sender, TErrorType Kind, const std::string& Text) {
    InternalOnErrorProc(Sender, Kind, Text);
  };
  Session.OnPktDump = [this](void* Sender, const void* Buffer, std::uint32_t BufLen, bool In,
                             std::uint32_t UIN) {
    InternalOnPktDump(Sender, Buffer, BufLen, In, UIN);
  };
  Session.OnHandle = [this](void* Sender, std::uint32_t UIN, TRawPkt& Packet,
                            std::uint32_t Length) {
    InternalOnHandle(Sender, UIN, Packet, Length);
  };
  Session.OnDCEvent = [this](TicqBaseDC* Sender) { HandleDCEvent(Sender); };
}

TicqBaseDC* TicqDCM::Register(std::unique_ptr<TicqBaseDC> Session) {
  Adopt(*Session);
  FSessions.push_back(std::move(Session));
  return FSessions.back().get();
}

bool TicqDCM::SendData(std::uint32_t UIN, const TRawPkt& Packet) {
  TDirectUser* user = GetUser(UIN);
  // Only a connected peer with a normal session takes packets; false otherwise, and nothing is
  // queued.
  if (user == nullptr || !user->Established || user->NormalSession == nullptr) return false;
  // The dump's handler may release the session and run the event loop: it stays
  // alive until its SendData has returned.
  TicqBaseDC::EntryGuard guard(*user->NormalSession);
  guard.dc.SendData(Packet);
  return true;
}

bool TicqDCM::SendDataFile(std::uint32_t UIN, const TRawPkt& Packet) {
  TDirectUser* user = GetUser(UIN);
  // Unlike SendData, no connected state is required: the receive session carries its own
  // connection.
  if (user == nullptr || user->RecvFileSession == nullptr) return false;
  TicqBaseDC::EntryGuard guard(*user->RecvFileSession);
  guard.dc.SendData(Packet);
  return true;
}

// Runs a nested event loop until Done holds, Bound elapses or the manager is freed; Done is polled
// every 10 ms. False means the manager was freed and the caller must return without touching it.
bool TicqDCM::Pump(const std::function<bool()>& Done, std::chrono::milliseconds Bound) {
  const std::weak_ptr<char> life = FLife;
  if (Done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setInterval(10);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (life.expired() || Done()) loop.quit();
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  check.start();
  bound.start(Bound);
  loop.exec();
  return !life.expired();
}

void TicqDCM::EstabilishConnection(std::uint32_t UIN) {
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr || user->Established) return;
  // No outgoing attempt is made while the sum of the manager's own addresses is zero or its
  // listening port is 1024 or lower.
  if (FMyInfo.ExtIP + FMyInfo.IntIP == 0 || FListenPort < 1025) return;
  DeleteDC(user->NormalSession);

  auto session = std::make_unique<TicqDCnormal>(this, FUIN, false, NewSocket());
  session->User = user;
  session->RemoteUIN = UIN;
  TicqBaseDC* started = Register(std::move(session));
  user->NormalSession = started;
  started->Start();

  // Only compared, never followed: a session that failed meanwhile is freed from
  // the loop being run here. The peer may go too, so it is looked up each time.
  const auto gone = [this, UIN, started] {
    const TDirectUser* peer = GetUser(UIN);
    return peer == nullptr || peer->NormalSession != started;
  };
  // Two waits: up to ConnectWait for the socket to connect, then up to HandshakeWait for the peer
  // to become connected. Either wait ends early when the session is replaced or the peer removed.
  if (!Pump([&] { return gone() || started->Sock->Connected(); }, ConnectWait)) return;
  if (gone() || !started->Sock->Connected()) return;
  Pump([&] { return gone() || GetUser(UIN)->Established; }, HandshakeWait);
}

// Connects on demand and blocks until the outcome; the peer is looked up again afterwards because
// the nested loop may have deleted it.
bool TicqDCM::ConnectionEstabilished(std::uint32_t UIN) {
  const TDirectUser* user = GetUser(UIN);
  if (user == nullptr) return false;
  if (user->Established) return true;
  const std::weak_ptr<char> life = FLife;
  EstabilishConnection(UIN);
  if (life.expired()) return false;
  user = GetUser(UIN);
  return user != nullptr && user->Established;
}

std::unique_ptr<TMySocket> TicqDCM::NewSocket() const {
  return SocketSource ? SocketSource() : std::make_unique<TMySocket>();
}

// The incoming session owns its provisional peer record and sits in no peer slot. Its LastActivity
// is set now, and its handshake bound is what ends it if the peer never names itself.
void TicqDCM::OnSrvSockConnect(void*, std::unique_ptr<TMySocket> Socket) {
  if (Destroying || !Socket) return;
  auto session = std::make_unique<TicqDCnormal>(this, FUIN, true, std::move(Socket));
  session->FProvisional = std::make_unique<TDirectUser>();
  session->User = session->FProvisional.get();
  session->User->LastActivity = FTick.TickMs();
  Register(std::move(session));
}

// Port receives the listening port announced in the acceptance, or 0 on failure.
bool TicqDCM::AddFileUser(std::uint32_t UIN, std::uint16_t& Port, const TFTRequestRec* Request) {
  Port = 0;
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr) return false;
  const std::weak_ptr<char> life = FLife;
  // A transfer still under way from this peer ends here: reported, as every
  // accepted transfer ends with its completion or its abort.
  const auto* previous = dynamic_cast<const TicqDCRecvFile*>(user->RecvFileSession);
  const bool cutShort = previous != nullptr && !previous->Complete();
  DeleteDC(user->RecvFileSession);
  if (cutShort && OnFTAborted) {
    // The handler is copied before the call so that it stays intact even if the call reassigns
    // OnFTAborted.
    const TOnFTAborted handler = OnFTAborted;
    handler(this, UIN);
    if (life.expired() || (user = GetUser(UIN)) == nullptr) return false;
    DeleteDC(user->RecvFileSession);  // the handler may have accepted meanwhile
  }
  // Each attempt probes a new port, since another process may take the probed one before the
  // listener binds it.
  for (int attempt = 0; attempt < kListenAttempts; ++attempt) {
    // Without a free port nothing would listen where the acceptance points.
    Port = FindBindPort();
    if (Port == 0) return false;
    auto session = std::make_unique<TicqDCRecvFile>(this, FUIN, Port, UIN);
    session->User = user;
    if (Request != nullptr) session->RequestRec = *Request;
    session->RequestRec.Port = Port;
    TicqBaseDC* created = Register(std::move(session));
    user->RecvFileSession = created;
    {
      TicqBaseDC::EntryGuard guard(*created);
      if (created->Start()) return true;
    }
    // A listener that cannot start reports it through OnError, whose handler may
    // do anything, freeing the manager included.
    Port = 0;
    if (life.expired()) return false;
    user = GetUser(UIN);
    if (user == nullptr) return false;
    DeleteDC(user->RecvFileSession);
  }
  return false;
}

// Replaces any previous send session; the new one stays idle until AddSendFileUser starts it.
void TicqDCM::SetFileRecord(std::uint32_t UIN, const TSendFileRec& Rec) {
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr) return;
  DeleteDC(user->SendFileSession);
  auto session = std::make_unique<TicqDCSendFile>(this, FUIN, Rec, NewSocket());
  session->User = user;
  session->RemoteUIN = UIN;
  user->SendFileSession = Register(std::move(session));
}

void TicqDCM::AddSendFileUser(std::uint32_t UIN, std::uint16_t& Port, std::uint16_t& Seq) {
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr || user->SendFileSession == nullptr) return;
  auto* session = dynamic_cast<TicqDCSendFile*>(user->SendFileSession);
  if (session == nullptr) return;
  // Port and Seq come from the peer's acceptance; the session connects to that port when it
  // starts.
  session->FilePort = Port;
  session->Seq = Seq;
  TicqBaseDC::EntryGuard guard(*session);
  session->Start();
}

// The session is deleted without any report, matching the owner's own stop raising no event.
// Always true.
bool TicqDCM::StopFileReceiving(std::uint32_t UIN) {
  if (TDirectUser* user = GetUser(UIN)) DeleteDC(user->RecvFileSession);
  return true;
}

void TicqDCM::StopFileSending(std::uint32_t UIN) {
  TDirectUser* user = GetUser(UIN);
  if (user == nullptr || user->SendFileSession == nullptr) return;
  const std::weak_ptr<char> life = FLife;
  {
    TicqBaseDC::EntryGuard guard(*user->SendFileSession);
    // Stop raises kind 128 with Aborted set when the transfer is under way, and that handler may
    // free the manager or the peer.
    guard.dc.Stop();
  }
  if (life.expired()) return;
  if ((user = GetUser(UIN)) != nullptr) DeleteDC(user->SendFileSession);
}

// Each forwarder copies the owner's handler before calling it, so the handler may replace itself
// safely.
void TicqDCM::InternalOnErrorProc(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg) {
  if (OnError) {
    const TOnError handler = OnError;
    handler(Sender, ErrorType, ErrorMsg);
  }
}

void TicqDCM::InternalOnPktDump(void* Sender, const void* Buffer, std::uint32_t BufLen,
                                bool Incoming, std::uint32_t UIN) {
  if (OnPktDump) {
    const TOnParseDirectPkt handler = OnPktDump;
    handler(Sender, Buffer, BufLen, Incoming, UIN);
  }
}

void TicqDCM::InternalOnHandle(void* Sender, std::uint32_t UIN, TRawPkt& Packet,
                               std::uint32_t Length) {
  if (OnHandle) {
    const TOnHandle handler = OnHandle;
    handler(Sender, UIN, Packet, Length);
  }
}

// Events are dispatched by the session's type and EventKind. A session of neither file type raises
// nothing here.
void TicqDCM::HandleDCEvent(TicqBaseDC* Session) {
  const std::uint32_t uin = Session->RemoteUIN;
  if (auto* recv = dynamic_cast<TicqDCRecvFile*>(Session)) {
    switch (Session->EventKind) {
      case DC_EVENT_FT_INIT:
        if (OnFTInit) {
          const TOnFTInit handler = OnFTInit;
          handler(this, uin, recv->StartRec.FilesCount, recv->TotalBytes, recv->StartRec.Speed,
                  recv->Nick);
        }
        return;
      case DC_EVENT_FT_START:
        if (OnFTStart) {
          const TOnFTStart handler = OnFTStart;
          handler(this, recv->StartRec, recv->RequestRec.FileName, recv->RequestRec.FileSize,
                  recv->StartRec.Speed);
        }
        return;
      case DC_EVENT_FT_DATA:
        if (OnFTFileData) {
          const TOnFTFileData handler = OnFTFileData;
          handler(this, uin, recv->Data, recv->DataLen, recv->LastPacket);
        }
        return;
      default:
        return;
    }
  }
  if (auto* send = dynamic_cast<TicqDCSendFile*>(Session)) {
    switch (Session->EventKind) {
      case DC_EVENT_SEND_START:
        if (OnSendFileStart) {
          const TOnSendFileStart handler = OnSendFileStart;
          handler(this, uin, send->SendFileRec);
        }
        return;
      case DC_EVENT_SEND_DATA:
        if (OnSendFileData) {
          const TOnSendFileData handler = OnSendFileData;
          handler(this, uin, send->Buffer.get(), send->DataLen, send->LastPacket);
        }
        return;
      case DC_EVENT_SEND_FINISH:
        if (OnSendFileFinish) {
          const TOnSendFileFinish handler = OnSendFileFinish;
          handler(this, uin, send->SendFileRec, send->Aborted);
        }
        return;
      default:
        return;
    }
  }
}

// Three passes: every session's IdleTick, then the expiry of handshakes past HandshakeTimeout,
// then the idle limit on normal sessions. Unsigned differences keep the bound right across a clock
// wrap: with since 0xFFFFFFF0 and now 5, now minus since is 21.
void TicqDCM::OnIdleTimer() {
  const std::uint32_t now = FTick.TickMs();
  // A peer that never names itself, or stops in the middle of a handshake packet,
  // would otherwise hold a thread and a descriptor until the idle limit or for
  // ever (an incoming connection that never names a peer has no activity
  // record the watchdog below looks at).
  const auto bound = static_cast<std::uint32_t>(HandshakeTimeout.count());
  // A tick or an expiry that reports (a file transfer) runs a handler that may
  // free the manager, or drop a later session of the list and run the event
  // loop, where a dropped session is freed: every listed one is held until the
  // list is done.
  const std::weak_ptr<char> life = FLife;
  {
    // The list is copied and every entry held first, since a tick may release sessions or register
    // new ones.
    std::vector<TicqBaseDC*> all;
    for (const auto& session : FSessions) all.push_back(session.get());
    std::list<TicqBaseDC::EntryGuard> held;
    for (TicqBaseDC* session : all) held.emplace_back(*session);
    for (TicqBaseDC* session : all) {
      if (session->Dropped()) continue;
      session->IdleTick();
      if (life.expired()) return;
    }
  }
  // Expired sessions are collected before any is expired, because an expiry can change FSessions.
  std::vector<TicqBaseDC*> stalled;
  for (const auto& session : FSessions) {
    if (session->FHandshaking && now - session->FHandshakeSince > bound) {
      stalled.push_back(session.get());
    }
  }
  std::list<TicqBaseDC::EntryGuard> held;
  for (TicqBaseDC* session : stalled) held.emplace_back(*session);
  for (TicqBaseDC* session : stalled) {
    if (session->Dropped()) continue;
    session->HandshakeExpired();
    if (life.expired()) return;
  }

  // Until the clock itself has passed the idle limit, no normal session can have been idle that
  // long.
  if (now <= kIdleLimitMs) return;
  for (const auto& user : FUsers) {
    if (user->NormalSession != nullptr && now - user->LastActivity > kIdleLimitMs) {
      // DeleteDC clears the slot and the connected state but never removes a peer, so this loop
      // over FUsers stays valid.
      DeleteDC(user->NormalSession);
    }
  }
}

}  // namespace icq
