// Construction, destruction, settings hand-over, the error funnel, the login
// watchdog, LogOff and Disconnect, and what the client does when its
// connections report.
#include <cstdio>
#include <cstdlib>

#include "icq/client/detail/client_impl.h"
#include "icq/codec/port_range.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/custom_socket.h"
#include "icq/net/icq_net.h"

namespace icq {

TICQClient::TICQClient(void* AOwner)
    : TICQClient(std::make_unique<TICQNet>(), std::make_unique<TICQNet>(), AOwner) {}

TICQClient::TICQClient(std::unique_ptr<TFlapConnection> MainConnection,
                       std::unique_ptr<TFlapConnection> ExtConnection, void* AOwner, Random& Rand)
    : FOwner(AOwner),
      FMain(std::move(MainConnection)),
      FExt(std::move(ExtConnection)),
      FRandom(&Rand),
      FThread(std::this_thread::get_id()) {
  Construct();
}

void TICQClient::Construct() {
  FExtReady = false;
  gPortRange.First = kPortRangeFirstDefault;
  gPortRange.Last = kPortRangeLastDefault;

  FMain->OnHandlePkt = [this](const TFlapHdr& flap, const std::uint8_t* data) {
    FTOnHandlePkt(flap, data);
  };
  FMain->OnError = [this](void* sender, TErrorType type, const std::string& text) {
    FTOnError(sender, type, text);
  };
  FMain->OnDisconnect = [this](void* sender, TDisconnectCause cause) {
    FTOnDisconnect(sender, cause);
  };
  FMain->OnConnectError = [this](void* sender, TErrorType kind, const std::string& reason) {
    FTOnConnectError(sender, kind, reason);
  };
  FMain->OnPktParse = [this](void*, const std::string&, std::uint16_t, const std::uint8_t* buffer,
                             std::uint32_t length, bool incoming) {
    FTOnPktParse(*FMain, buffer, length, incoming);
  };
  FMain->OnZUVEzadetThreadException = [this](void* sender, const std::string& text) {
    // On the socket's worker thread: the owner's handler must be ready for that.
    if (OnSocketThreadException) OnSocketThreadException(sender, text);
  };

  InstallExtHandlers();
  InstallPacers();
  FExt->OnPktParse = [this](void*, const std::string&, std::uint16_t, const std::uint8_t* buffer,
                            std::uint32_t length, bool incoming) {
    FTOnPktParse(*FExt, buffer, length, incoming);
  };
  FExt->OnZUVEzadetThreadException = FMain->OnZUVEzadetThreadException;

  if (ICQPort == 0) ICQPort = kDefaultLoginPort;
  if (ICQServer.empty()) ICQServer = kDefaultLoginServer;
  if (ICQServerViaHTTP.empty()) ICQServerViaHTTP = std::string(kHttpGatewayHost);
  if (ICQPortViaHTTP == 0) ICQPortViaHTTP = 80;

  FTimer = std::make_unique<TMyTimer>();
  FTimer->SetOnTimer([this](void*) { OnTimeout(); });
  FTimer->SetEnabled(false);

  FSeq = static_cast<std::uint16_t>(FRandom->Below(0xAAAA));
  FXStatus = 0;
}

TICQClient::~TICQClient() {
  AssertMainThread();
  *FAlive = false;
  FAlive.reset();
  FreeDirectControl();
  // Closing the connections must raise nothing into a half-destroyed client.
  for (TFlapConnection* connection : {FMain.get(), FExt.get()}) {
    connection->OnConnectError = nullptr;
    connection->OnDisconnect = nullptr;
    connection->OnError = nullptr;
    connection->OnHandlePkt = nullptr;
    connection->OnPktParse = nullptr;
  }
  FMainPacer.reset();
  FExtPacer.reset();
  FMainPaceTimer.reset();
  FExtPaceTimer.reset();
  FMain.reset();
  FExt.reset();
  FTimer->SetOnTimer(nullptr);
  FTimer.reset();
}

void TICQClient::AssertMainThread() const {
  // Checked in debug builds and in the sanitizer builds (which keep NDEBUG).
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (std::this_thread::get_id() != FThread) {
    std::fputs("TICQClient: used off the thread that created it\n", stderr);
    std::abort();
  }
#endif
}

bool TICQClient::StopAllConnections(std::chrono::milliseconds Timeout) {
  return StopSocketThreads(Timeout);
}

std::string TICQClient::ErrorText(std::uint32_t number) const {
  return ICQLanguages[ErrorLanguage < ICQLanguages.size() ? ErrorLanguage : LANG_EN].Func(number);
}

std::uint16_t TICQClient::GetPortFirst() const {
  return gPortRange.First;
}

std::uint16_t TICQClient::GetPortLast() const {
  return gPortRange.Last;
}

void TICQClient::SetPortFirst(std::uint16_t Port) {
  gPortRange.First = Port;
}

void TICQClient::SetPortLast(std::uint16_t Port) {
  gPortRange.Last = Port;
}

void TICQClient::SetErrorLang(TICQLangType Lang) {
  ErrorLanguage = Lang;
  FMain->ErrorLanguage = Lang;
}

void TICQClient::SetContactList(const TStringList& List) {
  ContactList = List;
}

void TICQClient::SetVisibleList(const TStringList& List) {
  VisibleList = List;
}

void TICQClient::SetInvisibleList(const TStringList& List) {
  InvisibleList = List;
}

void TICQClient::InitNetICQ() {
  FMain->ICQServer = ICQServer;
  FMain->ICQServerViaHTTP = ICQServerViaHTTP;
  FMain->ICQPortViaHTTP = static_cast<std::uint16_t>(ICQPortViaHTTP);
  FMain->ICQPort = ICQPort;
  for (TFlapConnection* connection : {FMain.get(), FExt.get()}) {
    connection->ProxyType = ProxyType;
    connection->ProxyHost = ProxyHost;
    connection->ProxyPort = ProxyPort;
    connection->ProxyUserID = ProxyUserID;
    connection->ProxyAuth = ProxyAuth;
    connection->ProxyPass = ProxyPass;
    connection->ProxyResolve = ProxyResolve;
    connection->ErrorLanguage = ErrorLanguage;
  }
}

bool TICQClient::Send(const TRawPkt& pkt) {
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  if (FMainPacer->Send(pkt.Bytes.data(), pkt.Pos) == TSendPacer::TResult::Stopped) return false;
  return !alive.expired() && session == FSession;
}

bool TICQClient::SendExt(const TRawPkt& pkt) {
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  if (FExtPacer->Send(pkt.Bytes.data(), pkt.Pos) == TSendPacer::TResult::Stopped) return false;
  return !alive.expired() && session == FSession;
}

bool TICQClient::OnIntError(void*, TErrorType ErrorType, const std::string& ErrorMsg) {
  return Raise(OnError, ErrorType, ErrorMsg);
}

bool TICQClient::Fail() {
  FStage = TStage::Idle;
  FLoggedIn = false;
  FLoginPending = false;
  FTimer->SetEnabled(false);
  // The service connection belongs to the session that ended.
  ResetExtService();
  // Nothing listens for peers while offline; a new login makes a new manager.
  FreeDirectControl();
  return Raise(OnConnectionFailed);
}

void TICQClient::OnTimeout() {
  AssertMainThread();
  FTimer->SetEnabled(false);
  const bool active = FStage != TStage::Idle || FRegistering;
  FStage = TStage::Idle;
  FRegistering = false;
  ++FSession;
  const std::uint64_t session = FSession;
  const std::weak_ptr<bool> alive = FAlive;
  FMain->Disconnect();
  if (!active || alive.expired()) return;
  if (!OnIntError(this, ERR_CONNTIMEOUT, ErrorText(ERRMSG_CONN_TIMEOUT))) return;
  if (session == FSession) Fail();
}

void TICQClient::LogOff() {
  AssertMainThread();
  const std::weak_ptr<bool> alive = FAlive;
  // What waits for its rate class goes first, within a bound; the rest is lost.
  FMainPacer->Flush(kLogOffFlushMs);
  if (alive.expired()) return;
  TRawPkt pkt;
  CreateCLI_GOODBYE(pkt, FSeq);
  Send(pkt);
  if (alive.expired()) return;
  // The connection sends what is queued before it closes, so no pause is needed.
  const std::uint64_t session = FSession + 1;  // the one Disconnect starts
  Disconnect();
  if (alive.expired()) return;
  if (session == FSession) {
    FreeDirectControl();
    FTimer->SetEnabled(false);
  }
  Raise(OnLogOff);
}

void TICQClient::Disconnect() {
  AssertMainThread();
  FTimer->SetEnabled(false);
  const std::uint64_t session = ++FSession;
  const std::weak_ptr<bool> alive = FAlive;
  FMain->Disconnect();
  // A handler of the lost session may have started a new one.
  if (alive.expired() || session != FSession) return;
  // Whatever the session was, it is over now.
  FStage = TStage::Idle;
  FLoggedIn = false;
  FLoginPending = false;
  FRegistering = false;
  FreeDirectControl();
  FExt->Disconnect();
  if (alive.expired()) return;
  FExtReady = false;
}

void TICQClient::SendKeepAlive() {
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_KEEPALIVE(pkt, FSeq);
  Send(pkt);
}

void TICQClient::FTOnHandlePkt(const TFlapHdr& Flap, const std::uint8_t* Data) {
  HandlePacket(Flap, Data);
}

void TICQClient::FTOnError(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg) {
  AssertMainThread();
  // Leaving the login server: a server that hung up first is no failure.
  if (FStage == TStage::Redirecting) return;
  const std::uint64_t session = FSession;
  FConnErrorKind = ErrorType;
  FConnErrorText = ErrorMsg;
  if (!OnIntError(Sender, ErrorType, ErrorMsg) || session != FSession) return;
  // A protocol error closes the connection without a disconnect report.
  if (ErrorType == ERR_PROTOCOL && !FMain->IsAlive() &&
      (FStage != TStage::Idle || FRegistering)) {
    FRegistering = false;
    Fail();
  }
}

void TICQClient::FTOnDisconnect(void*, TDisconnectCause Cause) {
  AssertMainThread();
  // Leaving the login server is half-way through the login: the watchdog runs on.
  if (FStage != TStage::Redirecting) FTimer->SetEnabled(false);
  // What waited belonged to the connection that is gone.
  FMainPacer->Reset();
  switch (FStage) {
    case TStage::Idle:
      // A registration cut off before its answer has failed.
      if (FRegistering && !FRegAnswered && Cause != TDisconnectCause::Owner) {
        FRegistering = false;
        Fail();
      }
      return;
    case TStage::Redirecting:
      return;
    case TStage::Online:
      Fail();
      return;
    case TStage::LoginServer:
    case TStage::Messaging:
      if (Cause == TDisconnectCause::Owner) {
        // The owner gave up on the login: no failure to report.
        FStage = TStage::Idle;
        FLoginPending = false;
        return;
      }
      // Lost half-way through a login: report it, or the owner waits forever.
      Fail();
      return;
  }
}

void TICQClient::FTOnConnectError(void* Sender, TErrorType Kind, const std::string& Reason) {
  AssertMainThread();
  FTimer->SetEnabled(false);
  const bool told = Kind == FConnErrorKind && Reason == FConnErrorText;
  FConnErrorText.clear();
  FMainPacer->Reset();
  if (FStage == TStage::Idle && !FRegistering) return;
  // The owner learns why (a refused port, a proxy's refusal) unless the
  // connection's error report has said it already.
  const std::uint64_t session = FSession;
  if (!told && !Reason.empty() &&
      (!OnIntError(Sender, Kind, Reason) || session != FSession))
    return;
  FRegistering = false;
  Fail();
}

void TICQClient::FTOnPktParse(TFlapConnection& Connection, const std::uint8_t* Buffer,
                              std::uint32_t BufLen, bool Incoming) {
  Raise(OnPktParse, Connection.ICQServer, Connection.ICQPort, Buffer, BufLen, Incoming);
}

}  // namespace icq
