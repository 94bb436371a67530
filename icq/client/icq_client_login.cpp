// The two-stage login: identification at the login server (plain or MD5), its
// reply, the redirect with the cookie, and the set-up of the messaging session.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "icq/client/detail/client_impl.h"
#include "icq/codec/md5.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/server_socket.h"

namespace icq {
namespace {

// Texts of the login server's error codes (low byte of TLV 8).
struct LoginError {
  // Error category that is handed to OnIntError together with Text.
  TErrorType Kind;
  // Points either to one of the constant texts below or into the thread-local buffer of
  // LoginErrorOf, which the next unknown code on the same thread overwrites.
  const char* Text;
};

constexpr const char* kRejected = "Connection failed. Your ICQ number or password was rejected.";
constexpr const char* kUnavailable = "Connection failed. The server is temporally unavailable.";
constexpr const char* kAccount =
    "Connection failed.\r\nDeleted or expired account OR\r\nNo access to database or resolver "
    "OR\r\nBad database or resolver status OR\r\nSuspended account OR\r\nUser to heavily warned "
    "OR\r\nReservation timeout OR\r\nAccount suspended due to your age OR\r\nBlocked account";
constexpr const char* kNoMD5 =
    "Connection failed. Secure (MD5) login is not supported on this account.";
constexpr const char* kTooMany = "Connection failed. Server has too many connections from your IP.";
constexpr const char* kTooQuickly =
    "Connection failed. You have connected too quickly, please wait and retry 10 to 20 minutes "
    "later.";
constexpr const char* kVersion =
    "Connection failed. The server did not accept this client version.";
constexpr const char* kOld =
    "The server sent warning, this version is getting old. Try to look for a new one.";
constexpr const char* kUnknownReason =
    "Connection failed. You were rejected by the server for an unknown reason. This can happen if "
    "the UIN is already connected.";
constexpr const char* kUnknownPrefix = "Connection failed. Unknown error during sign on: ";

// Maps the low byte of TLV 8 to a category and a text. Only codes 1, 4, 5, 6 and 7 count as a bad
// UIN or password. Every other known code is a plain login error. An unlisted code, such as 99
// with account "12345", yields the unknown prefix followed by "12345".
LoginError LoginErrorOf(std::uint8_t code, const std::string& account) {
  // Keeps the composed text alive after the return, because the result holds only its c_str
  // pointer.
  static thread_local std::string unknown;
  switch (code) {
    case 1: case 4: case 5: case 6: case 7:
      return {ERR_LOGIN_BAD_UINORPASSW, kRejected};
    case 2: case 16: case 20: case 21:
      return {ERR_LOGIN, kUnavailable};
    case 8: case 9: case 10: case 11: case 13: case 14: case 17: case 25: case 26: case 34:
    case 42:
      return {ERR_LOGIN, kAccount};
    case 12:
      return {ERR_LOGIN, kNoMD5};
    case 22: case 23:
      return {ERR_LOGIN, kTooMany};
    case 24: case 29:
      return {ERR_LOGIN, kTooQuickly};
    case 27:
      return {ERR_LOGIN, kVersion};
    case 28:
      return {ERR_LOGIN, kOld};
    case 30:
      return {ERR_LOGIN, kUnknownReason};
    default:
      unknown = kUnknownPrefix + account;
      return {ERR_LOGIN, unknown.c_str()};
  }
}

// "host:port" with a decimal port of 1 to 65535; false for anything else.
bool SplitAddress(const std::string& address, std::string& host, std::uint16_t& port) {
  // Splits at the first colon, so "h:8080" gives host "h" and port 8080. A leading colon would
  // leave an empty host and is rejected.
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::uint32_t value = 0;
  if (!TryStrToInt(std::string_view(address).substr(colon + 1), value)) return false;
  // The port must fit 16 bits and be nonzero. "h:0" and "h:70000" both fail.
  if (value == 0 || value > 0xFFFF) return false;
  host = address.substr(0, colon);
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

// Resets every per-login field and connects to the login server. Incrementing FSession lets
// callbacks from an earlier attempt see that they were replaced.
void TICQClient::Login(std::uint32_t Status, bool BirthDay) {
  AssertMainThread();
  // A handler of the old manager may call Login: it is freed from the event loop.
  CreateDirectControl();
  ResetExtService();
  FExtSeq = static_cast<std::uint16_t>(FRandom->Below(0xFFFF));
  FDMSeq = static_cast<std::uint16_t>(FRandom->Below(0xFFFF));
  FMetaSeq = 2;
  FCookie.clear();
  FLoginPending = true;
  FLoginErrorCode = 0;
  FOfflineDeleted = false;
  FConnErrorText.clear();
  // The birthday flag is ORed into the requested status instead of replacing it.
  FStatus = BirthDay ? (Status | S_BIRTHDAY) : Status;
  FLoggedIn = false;
  FRegistering = false;
  FStage = TStage::LoginServer;
  // Clears per-connection flags such as the rate request and ack, so the first connection starts
  // fresh.
  FConn = {};
  ++FSession;

  InitNetICQ();
  // ConnectionTimeout is in seconds and the timer takes milliseconds. A timeout of zero leaves the
  // timer disabled.
  FTimer->SetInterval(static_cast<std::uint32_t>(ConnectionTimeout) * 1000);
  FTimer->SetEnabled(ConnectionTimeout != 0);
  FMainPacer->Reset();
  // Connect comes last so that any reply already finds the LoginServer stage and the reset state.
  FMain->Connect();
}

// Plain login sends the password directly in CLI_IDENT. Secure login sends HELLO and then an MD5
// key request carrying the UIN as decimal text; the identification itself follows in HSnac1707
// once the key arrives. Nothing more is sent if HELLO fails.
void TICQClient::SendIdentification() {
  TRawPkt pkt;
  if (!SecureLogin) {
    CreateCLI_IDENT(pkt, UIN, Password, false, FSeq);
    Send(pkt);
    return;
  }
  CreateCLI_HELLO(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_MD5AUTHREQ(pkt, IntToStr(UIN), FSeq);
  Send(pkt);
}

// The MD5 key: answered with the digest of key, MD5(password) and the AIM text.
void TICQClient::HSnac1707(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  // A key that arrives outside the login stage, or after login, is ignored.
  if (FStage != TStage::LoginServer || FLoggedIn) return;
  const std::string key = GetWStr(Pkt);
  // The password is hashed first, so the final digest covers key, MD5(password) and the fixed
  // text, in that order.
  const MD5Digest passwordDigest = MD5String(Password);
  static constexpr std::string_view kAim = "AOL Instant Messenger (SM)";
  MD5Context context;
  MD5Init(context);
  MD5Update(context, key.data(), key.size());
  MD5Update(context, passwordDigest.data(), passwordDigest.size());
  MD5Update(context, kAim.data(), kAim.size());
  MD5Digest digest;
  MD5Final(context, digest);
  TRawPkt pkt;
  // The raw 16-byte digest takes the password's place, and true marks it as hashed.
  CreateCLI_IDENT(pkt, UIN,
                  std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
                  true, FSeq);
  Send(pkt);
}

// Collects account (TLV 1), address (TLV 5) and cookie (TLV 6). TLV 8 reports an error and ends
// the handling at once.
void TICQClient::HandleLoginReply(TRawPkt& Pkt) {
  FCookie.clear();
  std::string account, address;
  // At most 129 TLVs are read, and only while a full 4-byte header is left.
  for (int count = 0; count < 129 && PktLeft(Pkt) >= 4; ++count) {
    std::uint16_t type = 0;
    std::string value = GetTLVStr(Pkt, type);
    switch (type) {
      case 0x0001:
        account = std::move(value);
        break;
      case 0x0005:
        address = std::move(value);
        break;
      case 0x0006:
        FCookie = std::move(value);
        break;
      case 0x0008: {
        // The code is the second byte of the value; a value shorter than 2 bytes is skipped.
        if (value.size() < 2) break;
        const auto code = static_cast<std::uint8_t>(value[1]);
        FStage = TStage::Idle;
        FTimer->SetEnabled(false);
        // OnIntError and Fail may start a new Login. A changed session stops this handler before
        // it disconnects the new connection.
        const std::uint64_t session = FSession;
        // Code 0 reports no error but still fails the login and disconnects.
        if (code != 0) {
          FLoginErrorCode = code;
          const LoginError error = LoginErrorOf(code, account);
          if (!OnIntError(this, error.Kind, error.Text) || session != FSession) return;
        }
        if (!Fail() || session != FSession) return;
        FMain->Disconnect();
        return;
      }
      default:
        break;  // TLVs this client does not use
    }
  }

  std::string host;
  std::uint16_t port = 0;
  const bool complete = !account.empty() && !FCookie.empty() && SplitAddress(address, host, port);
  // Goodbye and disconnect happen whenever the three values are present, even if the address fails
  // to split. The malformed branch below then reports that case.
  if (!account.empty() && !address.empty() && !FCookie.empty()) {
    // Leaving the login server; whatever it reports while we go is not a failure.
    FStage = TStage::Redirecting;
    TRawPkt goodbye;
    CreateCLI_GOODBYE(goodbye, FSeq);
    if (!Send(goodbye)) return;
    // Disconnect may run handlers that free the client. The weak pointer expiring shows that this
    // happened.
    const std::weak_ptr<bool> alive = FAlive;
    FMain->Disconnect();
    // A handler that moved the stage during the disconnect owns the client now, so nothing more is
    // done here.
    if (alive.expired() || FStage != TStage::Redirecting) return;
  }
  if (!complete) {
    FStage = TStage::Idle;
    FTimer->SetEnabled(false);
    // The redirect branch may already have closed the connection.
    if (FMain->IsAlive()) FMain->Disconnect();
    const std::uint64_t session = FSession;
    if (!OnIntError(this, ERR_PROTOCOL, ErrorText(ERRMSG_MALFORMED_LOGIN))) return;
    if (session == FSession) Fail();
    return;
  }
  // FCookie survives for the messaging server, which receives it after connecting, while FConn
  // flags are reset for the new connection.
  InitNetICQ();
  FMain->ICQServer = host;
  FMain->ICQPort = port;
  FStage = TStage::Messaging;
  FConn = {};
  FMainPacer->Reset();
  FMain->Connect();
}

void TICQClient::RequestRates() {
  // Sent once per connection. The flag is cleared again only by FConn = {} in Login and the
  // redirect.
  if (FConn.RatesRequested) return;
  FConn.RatesRequested = true;
  TRawPkt pkt;
  CreateCLI_RATESREQUEST(pkt, FSeq);
  Send(pkt);
}

void TICQClient::HandleRates(TRawPkt& Pkt) {
  // The classes hold from now on, for the set-up requests too. A server that
  // announces none, or nothing this client can read, is not paced.
  const std::optional<TRateInfo> rates = ParseRateInfo(
      {reinterpret_cast<const char*>(Pkt.Bytes.data()) + Pkt.Pos, PktLeft(Pkt)});
  // Rates that are missing or unreadable install a default TRateInfo, so the server is not paced.
  FMainPacer->SetRates(rates ? *rates : TRateInfo{});
  // Rates may arrive more than once; only the first time triggers the ack and the set-up requests.
  if (FConn.RatesAcked) return;
  FConn.RatesAcked = true;
  // Some servers send the rates unasked; the request is then not sent any more.
  FConn.RatesRequested = true;
  // The ack and six requests go out in this order, stopping at the first send that fails.
  TRawPkt pkt;
  CreateCLI_ACKRATES(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQINFO(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQLISTS(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQLOCATION(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQBUDDY(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQICBM(pkt, FSeq);
  if (!Send(pkt)) return;
  CreateCLI_REQBOS(pkt, FSeq);
  if (!Send(pkt)) return;
}

void TICQClient::BuildStatus(TRawPkt& Pkt) {
  if (FDirect) {
    // Behind a proxy no peer reaches our port: none is announced.
    const std::uint16_t port = ProxyType == P_NONE ? FDirect->ListenPort() : 0;
    const std::uint32_t local = GetLocalIP();  // network order; all ones when unknown
    // Converted to host order. The all-ones value for an unknown address becomes 0.
    const std::uint32_t ip = local == 0xFFFFFFFFu ? 0 : ntohl(local);
    CreateCLI_SETSTATUS(Pkt, FStatus, ProxyType, ip, port, FDCCookie, FSeq);
  } else {
    CreateCLI_SETSTATUS(Pkt, FStatus, ProxyType, FSeq);
  }
}

void TICQClient::CompleteLogin() {
  // Runs only during the messaging set-up, so a second call after going online does nothing.
  if (FStage != TStage::Messaging) return;
  TRawPkt pkt;
  CreateCLI_SETUSERINFO(pkt, FXStatus, FSeq);
  if (!Send(pkt)) return;
  // Sets message parameters for channels 1, 2 and 4 in turn.
  for (std::uint16_t channel : {1, 2, 4}) {
    CreateCLI_SETICBM(pkt, channel, TypingNotifications, FSeq);
    if (!Send(pkt)) return;
  }
  if (!ContactList.empty()) {
    std::vector<std::uint32_t> uins;
    uins.reserve(ContactList.size());
    // Contact entries are decimal UIN strings converted with StrToInt.
    for (const std::string& entry : ContactList) uins.push_back(StrToInt(entry));
    if (!SendContactList(std::move(uins))) return;
  }
  const std::uint32_t code = StatusToInt(FStatus);
  const bool invisible = code == S_INVISIBLE;
  // An invisible user announces whom it is visible to; any other status announces whom it hides
  // from.
  if (!SendPrivacyList(invisible, invisible ? VisibleList : InvisibleList)) return;
  // Marks the user idle for away and N/A statuses.
  CreateCLI_SETIDLETIME(pkt, code == S_AWAY || code == S_NA, FSeq);
  if (!Send(pkt)) return;
  // A new direct-connection cookie is drawn each login and given to the direct manager before the
  // status packet carries it.
  FDCCookie = FRandom->Below(0x7FFFFFFF);
  if (FDirect) FDirect->SetOwnCookie(FDCCookie);
  BuildStatus(pkt);
  if (!Send(pkt)) return;
  CreateCLI_READY(pkt, FSeq);
  if (!Send(pkt)) return;
  if (Avatars) {
    // Its packet-dump handler may free the client or start another session.
    const std::weak_ptr<bool> alive = FAlive;
    const std::uint64_t session = FSession;
    RequestExtService();
    if (alive.expired() || session != FSession) return;
  }

  // The client is marked online only after every set-up send succeeded.
  FLoggedIn = true;
  FStage = TStage::Online;
  FTimer->SetEnabled(false);
  FInfoRequests.clear();
  FShortInfoRequests.clear();
  FSelfInfoRequests.clear();
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  // Stops when Raise returns false or the OnLogin handler started another session.
  if (!Raise(OnLogin) || session != FSession) return;
  // The OnLogin handler may have logged out, in which case SSL is not activated.
  if (FLoggedIn) SSLActivate();
  if (alive.expired() || session != FSession || !FLoggedIn) return;
  // A setting made before the login reaches the service now.
  if (FPendingAuthorization) {
    const TAuthorizationSetting setting = *FPendingAuthorization;
    SetAuthorization(setting.AuthRequired, setting.WebAware);
  }
}

}  // namespace icq
