#pragma once
// TICQClient: the one object through which an application uses the ICQ service.
// Settings are public fields read at each Login; everything that happens is
// reported through the optional handlers below (an unassigned one is skipped).
//
// Threading: construct, use and destroy the client on the main thread (the one
// that runs the Qt event loop). Every event except OnSocketThreadException is
// raised on that thread; OnSocketThreadException comes on a socket's worker.
//
// Failures never throw: they arrive as OnError (kind and text) and, when the
// session is lost or cannot be made, OnConnectionFailed (once per failure).
//
// Lifetime: a handler may destroy the client or call any operation (Login again,
// LogOff, ...); nothing further of the destroyed or replaced session is raised.
// Destroying a client raises nothing.
//
// An operation that sends something does nothing while the client is not logged
// in, unless its comment says otherwise.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "icq/client/client_events.h"
#include "icq/client/message_form.h"
#include "icq/client/my_timer.h"
#include "icq/client/send_pacer.h"
#include "icq/codec/clock.h"
#include "icq/codec/errors.h"
#include "icq/codec/login_packets.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"
#include "icq/net/flap_connection.h"
#include "icq/net/net_events.h"

namespace icq {

class TDirectControl;

// Status words given to Login and SetMyStatus.
inline constexpr std::uint32_t S_ONLINE = 0x00000000;
inline constexpr std::uint32_t S_AWAY = 0x00000001;
inline constexpr std::uint32_t S_NA = 0x00000005;
inline constexpr std::uint32_t S_OCCUPIED = 0x00000011;
inline constexpr std::uint32_t S_DND = 0x00000013;
inline constexpr std::uint32_t S_FFC = 0x00000020;
inline constexpr std::uint32_t S_INVISIBLE = 0x00000100;
inline constexpr std::uint32_t S_BIRTHDAY = 0x00080000;

// Historical service hosts; today's servers are set through ICQServer.
inline constexpr const char* kDefaultLoginServer = "login.icq.com";
inline constexpr std::uint16_t kDefaultLoginPort = 5190;

class TICQClient {
 public:
  // Talks to the service through two socket connections (TICQNet).
  explicit TICQClient(void* AOwner = nullptr);
  // Talks through the given connections (the main one and the extension-service
  // one); `Rand` draws sequence numbers and message cookies and must outlive the
  // client.
  TICQClient(std::unique_ptr<TFlapConnection> MainConnection,
             std::unique_ptr<TFlapConnection> ExtConnection, void* AOwner = nullptr,
             Random& Rand = SystemRandom());
  TICQClient(const TICQClient&) = delete;
  TICQClient& operator=(const TICQClient&) = delete;
  ~TICQClient();

  void* Owner() const { return FOwner; }

  // For the program's exit, on the main thread, after the clients are gone:
  // stops every connection thread of the process that still runs (one closing
  // in order still sends its goodbye within its own short bound) and waits for
  // them up to `Timeout`. False when some were still running then.
  static bool StopAllConnections(std::chrono::milliseconds Timeout);

  // ---- Published properties (construction values in the initialisers) ----
  bool DisableDirectConnections = false;
  TProxyType ProxyType = P_NONE;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  std::string ProxyUserID;
  bool ProxyResolve = false;
  bool ProxyAuth = false;
  std::string ProxyPass;
  bool SecureLogin = false;
  std::uint32_t UIN = 0;
  std::string Password;
  // Set through SetErrorLang so the main connection follows.
  TICQLangType ErrorLanguage = LANG_EN;
  std::string ICQServer;
  std::string ICQServerViaHTTP;
  std::int32_t ICQPortViaHTTP = 0;
  std::uint16_t ICQPort = 0;
  bool ConvertToPlaintext = false;
  TStringList ContactList;
  TStringList VisibleList;
  TStringList InvisibleList;
  std::string AutoAwayMessage;
  bool TypingNotifications = false;
  bool Avatars = false;
  // Login watchdog in seconds; 0 = none.
  std::uint8_t ConnectionTimeout = 0;

  // The process-wide listening port range (shared by all clients).
  std::uint16_t GetPortFirst() const;
  std::uint16_t GetPortLast() const;
  void SetPortFirst(std::uint16_t Port);
  void SetPortLast(std::uint16_t Port);
  std::uint16_t PortRangeFirst() const { return GetPortFirst(); }
  std::uint16_t PortRangeLast() const { return GetPortLast(); }

  void SetErrorLang(TICQLangType Lang);
  void SetContactList(const TStringList& List);
  void SetVisibleList(const TStringList& List);
  void SetInvisibleList(const TStringList& List);

  // ---- Events, in published order ----
  TNotifyEvent OnLogin;
  TNotifyEvent OnLogOff;
  TOnServerDisconnect OnServerDisconnect;
  TOnMsgProc OnMessageRecv;
  TOnWPagerProc OnWPagerRecv;
  TOnURLProc OnURLRecv;
  TOnOffMsgProc OnOfflineMsgRecv;
  TOnOffURLProc OnOfflineURLRecv;
  TOnAdvPktParse OnPktParse;
  TOnParseDirectPkt OnPktDirectParse;
  TNotifyEvent OnConnectionFailed;
  TOnStatusChange OnStatusChange;
  TOnUserEvent OnUserOffline;
  TOnUserEvent OnAddedYou;
  TOnUserGeneralInfo OnUserGeneralInfo;
  TOnUserWorkInfo OnUserWorkInfo;
  TOnUserInfoMore OnUserInfoMore;
  TOnUserInfoAbout OnUserInfoAbout;
  TOnUserInfoInterests OnUserInfoInterests;
  TOnUserInfoMoreEmails OnUserInfoMoreEmails;
  TOnUserInfoBackground OnUserInfoBackground;
  TOnUserFound OnUserFound;
  TNotifyEvent OnUserNotFound;
  TOnServerListRecv OnServerListRecv;
  TOnAdvMsgAck OnAdvancedMsgAck;
  TOnMsgAck OnMsgAck;
  TOnUserEvent OnNewUINRegistered;
  TNotifyEvent OnNewUINRefused;
  TOnAutoMsgResponse OnAutoMsgResponse;
  TNotifyEvent OnUnregisterOk;
  TNotifyEvent OnUnregisterBadPassword;
  TOnContactListRecv OnContactListRecv;
  TOnContactListReq OnContactListRequest;
  TOnDirectPktAck OnDirectPacketAck;
  TNotifyEvent OnSMSRefused;
  TOnSMSAck OnSMSAck;
  TOnOnlineInfo OnOnlineInfo;
  TOnError OnError;
  TOnSMSReply OnSMSReply;
  TOnInfoChanged OnInfoChanged;
  TNotifyEvent OnAuthorizationChangedOk;
  TOnAuthResponse OnAuthResponse;
  TOnAuthRequest OnAuthRequest;
  TOnChangeResponse OnSSLChangeResponse;
  TOnUploadAvatarFailed OnUploadAvatarFailed;
  TOnUploadAvatarOk OnUploadAvatarOk;
  TOnFTRequest OnFTRequest;
  TOnFTInit OnFTInit;
  TOnFTStart OnFTStart;
  TOnFTFileData OnFTFileData;
  TOnSendFileStart OnSendFileStart;
  TOnSendFileData OnSendFileData;
  TOnSendFileFinish OnSendFileFinish;
  TOnUserInfoShort OnUserInfoShort;
  TOnICBMError OnICBMError;
  TOnTypingNotification OnTypingNotification;
  TOnAvatarReceive OnAvatarReceive;
  TOnExtServiceReady OnExtServiceReady;
  // Sender is the connection; raised on the socket's worker thread.
  TOnSocketThreadException OnSocketThreadException;
  // Not among the published events of old: a file being received ended before
  // its last byte (no sender passed the checks in time, the sender fell silent or
  // stopped, the peer or the connection went away; OnError tells why first where
  // the sender is at fault).
  TOnFTAborted OnFTAborted;
  // Not among the published events of old either: contacts whose presence the
  // server refuses (SNAC 03/0A).
  TOnContactsRefused OnContactsRefused;

  // ---- Session ----
  // Starts a login with `Status` (plus S_BIRTHDAY when `BirthDay`); ends in OnLogin,
  // or in OnConnectionFailed (after OnError when there is a reason to tell). A
  // login in progress is abandoned and started afresh.
  void Login(std::uint32_t Status = S_ONLINE, bool BirthDay = false);
  // Says goodbye, disconnects, then raises OnLogOff (OnConnectionFailed first when
  // logged in). Sent whatever the state.
  void LogOff();
  // Disconnects both connections without a goodbye.
  void Disconnect();
  void SendKeepAlive();
  // Copies the settings into the connections; Login does it by itself.
  void InitNetICQ();

  bool LoggedIn() const { return FLoggedIn; }
  // The code (low byte of the error TLV) with which the login server refused the
  // last login, 0 when it did not; set before that refusal's OnError, cleared by
  // Login. Lets an owner tell a wrong password from a refusal for logging in too
  // often without reading the text.
  std::uint8_t LoginErrorCode() const { return FLoginErrorCode; }

  // ---- Pacing ----
  // Every packet goes through a queue per connection that keeps the rate
  // classes the server announced (TSendPacer): a send may return before its
  // bytes leave, and OnPktParse shows them when they do. What still waits when
  // a connection closes or is replaced is forgotten; LogOff first sends what
  // the classes let go within kLogOffFlushMs (blocking for at most that long).
  static constexpr std::uint32_t kLogOffFlushMs = 1500;
  // Milliseconds until a message (04,06) sent now would leave; 0 at once.
  std::uint32_t MessageSendDelay() const;
  // A server's rate notice (01,0A) code 3 is reported through OnError
  // (ERR_WARNING): "Rate limit exceeded: ..." when it shows a SNAC dropped,
  // "Rate warning: ..." when it only warns (servers send those while idle,
  // and nothing waits for them). During that OnError this tells which it is;
  // empty otherwise.
  const std::optional<TRateNotice>& ReportedRateNotice() const { return FRateNotice; }
  // The request to delete the stored messages (sent after their last one
  // arrived) has left on the main connection since the last Login. Tells an
  // owner whether the server will deliver them again after the next login.
  bool OfflineMessagesDeleted() const { return FOfflineDeleted; }
  // Packets waiting on the main connection.
  std::size_t QueuedSends() const { return FMainPacer->Queued(); }
  // The pacers' clock and, for LogOff's flush, how to wait; both must outlive
  // the client. Tests pass a hand-driven clock and a wait that moves it.
  void SetPacingClock(const Clock& PaceClock, TSendPacer::TWait Wait);
  // For owners and tests: the pacers, and the timers that release them
  // (Timer() releases at once what may go).
  TSendPacer& MainPacer() { return *FMainPacer; }
  TSendPacer& ExtPacer() { return *FExtPacer; }
  TMyTimer& MainPaceTimer() { return *FMainPaceTimer; }
  TMyTimer& ExtPaceTimer() { return *FExtPaceTimer; }
  // The login watchdog, for owners and tests (Timer() fires it at once).
  TMyTimer& Watchdog() { return *FTimer; }
  std::uint32_t CurrentStatus() const { return FStatus; }

  // ---- Instant messages ----
  void SendICQMessage(std::uint32_t DestUIN, const std::string& Msg);
  // The same in a chosen form: MF_8BIT is the call above; MF_UCS2 sends the text
  // as UCS-2 big-endian under character set 2, MF_UTF8 as UTF-8 under character
  // set 0 (which servers that re-encode texts take as UTF-8).
  void SendICQMessage(std::uint32_t DestUIN, const std::string& Msg, TMessageForm Form);
  // The form of the message that OnMessageRecv is reporting: UCS-2 for character
  // set 2, UTF-8 for a text read as UTF-8 (IsProbablyUTF8; channel 1 under
  // character set 0, or channel 2), else MF_8BIT (channel 4 and direct messages
  // always). Read it inside the handler; afterwards it tells of the last message
  // reported.
  TMessageForm IncomingMessageForm() const { return FIncomingForm; }
  void SendURL(std::uint32_t DestUIN, const std::string& URL, const std::string& Description);
  void SendMessageAdvanced(std::uint32_t DestUIN, const std::string& Msg, std::uint16_t ID,
                           bool RTFFormat);
  bool SendContacts(std::uint32_t DestUIN, const TStringList& Contacts, std::uint16_t ID);
  bool RequestContacts(std::uint32_t DestUIN, const std::string& Reason, std::uint16_t ID);
  void SendTypingNotification(const std::string& DestUIN, std::uint16_t NotificationType);
  // Sent also when not logged in.
  void SendYouWereAdded(std::uint32_t DestUIN);
  void RequestAwayMsg(std::uint32_t DestUIN, std::uint16_t ID, std::uint8_t AwayStatus);

  // ---- Offline messages and meta channel ----
  // Asks for the messages stored while the account was offline: each arrives as
  // OnOfflineMsgRecv, OnOfflineURLRecv or OnWPagerRecv, and after the last the
  // client tells the server to delete them. Nothing waits for the answer, so a
  // server that never answers holds nothing up.
  void RequestOfflineMessages();

  // ---- Contact list, visibility, server-side list, authorization ----
  // The Add* operations return false (and send nothing) for a UIN already in
  // their list. The local lists change also when not logged in; AddContactMulti
  // is sent also then, in as many packets as the list needs. An SSL* item or an
  // authorization text too big for one packet is not sent: OnError (ERR_WARNING).
  bool AddContact(std::uint32_t DestUIN);
  bool AddContactMulti(std::span<const std::uint32_t> UINs);
  bool AddContactVisible(std::uint32_t DestUIN);
  bool AddContactInvisible(std::uint32_t DestUIN);
  void RemoveContact(std::uint32_t DestUIN);
  void RemoveContactVisible(std::uint32_t DestUIN);
  void RemoveContactInvisible(std::uint32_t DestUIN);
  void RequestContactList();
  void DestroyUINList(std::unique_ptr<TSSLList>& List);
  void SendAuthRequest(std::uint32_t DestUIN, const std::string& Reason);
  void SendAuthResponse(std::uint32_t DestUIN, bool Grant, const std::string& Reason);
  void SSLActivate();
  void SSLChangeStart(bool FirstUpload);
  void SSLChangeEnd();
  void SSLAddGroup(const std::string& GroupName, std::uint16_t GroupId);
  void SSLAddUser(std::uint16_t GroupId, std::uint16_t ItemId, const std::string& DestUIN,
                  const std::string& Nick, const std::string& SecondText, bool AwaitingAuth,
                  bool Update);
  void SSLDelUser(std::uint16_t GroupId, std::uint16_t ItemId, const std::string& DestUIN,
                  const std::string& Nick, const std::string& SecondText, bool AwaitingAuth);
  void SSLDelGroup(const std::string& GroupName, std::uint16_t GroupId);
  void SSLUpdateGroup(const std::string& GroupName, std::uint16_t GroupId,
                      const TStringList& ItemIds);
  void SSLAddUserIntoList(std::uint16_t ItemId, const std::string& DestUIN, std::uint16_t ListType);
  void SSLDelUserFromList(std::uint16_t ItemId, const std::string& DestUIN, std::uint16_t ListType);

  // ---- Presence ----
  // The status word becomes the current one only when it went out; while not
  // logged in nothing changes (the next Login takes its own status).
  void SetMyStatus(std::uint32_t NewStatus);
  // Kept for the next login also while not logged in.
  void SetXStatus(std::uint8_t XStatus);
  // Notes longer than the status item can count are cut (at a character).
  void SetNewXStatus(T_NewXStatus Mood, const std::string& Note);
  void SetNewXStatusByICQMoodNum(std::uint8_t MoodNumber, const std::string& Note);
  void UpdateCapabilities();
  void UpdateInfoAndStatusTimes();
  // Presents the client with another client's capabilities and update times.
  // These are process-wide: every client of the process sends them from then on.
  void MaskIntoQIP(std::uint32_t InfoTimeValue);

  // ---- Directory and account ----
  // Replies arrive as the OnUser*, OnInfoChanged, OnAuthorizationChangedOk and
  // OnUnregister* events; a reply cut short or malformed raises nothing. Texts
  // too long for one packet are cut at their end.
  //
  // Registers a new account on a connection of its own (any session is dropped):
  // OnNewUINRegistered with the new UIN, or OnNewUINRefused; a connection that
  // fails first ends in OnConnectionFailed. Login afterwards as usual.
  void RegisterNewUIN(const std::string& NewPassword);
  void RequestInfo(std::uint32_t DestUIN);
  void RequestInfoShort(std::uint32_t DestUIN);
  void SearchByMail(const std::string& Email);
  void SearchByUIN(std::uint32_t DestUIN);
  // Empty texts are left out of the search.
  void SearchByName(const std::string& FirstName, const std::string& LastName,
                    const std::string& NickName, const std::string& Email);
  void SearchRandom(std::uint16_t Group);
  // Language, country, occupation, organization and past are names of the code
  // tables (an unknown name searches for nothing in that field); empty texts
  // and zero values are left out.
  void SearchWhitePages(const std::string& FirstName, const std::string& LastName,
                        const std::string& NickName, const std::string& Email,
                        std::uint16_t MinAge, std::uint16_t MaxAge, std::uint8_t Gender,
                        const std::string& Language, const std::string& City,
                        const std::string& Country, const std::string& Company,
                        const std::string& Department, const std::string& Position,
                        const std::string& Occupation, const std::string& Organization,
                        const std::string& OrganizationKeywords, const std::string& Past,
                        const std::string& PastKeywords, const std::string& Keywords,
                        bool OnlineOnly);
  // Languages are names of the language table.
  void SetSelfInfo(const std::string& NickName, const std::string& FirstName,
                   const std::string& LastName, const std::string& Email, const std::string& City,
                   const std::string& State, const std::string& Phone, const std::string& Fax,
                   const std::string& Street, const std::string& Cellular, const std::string& Zip,
                   std::uint16_t Country, std::uint8_t TimeZone, bool PublishEmail,
                   std::uint16_t Age, std::uint8_t Gender, const std::string& HomePage,
                   std::uint16_t BirthYear, std::uint8_t BirthMonth, std::uint8_t BirthDay,
                   const std::string& Language1, const std::string& Language2,
                   const std::string& Language3, const std::string& About, bool AuthRequired,
                   bool WebAware);
  // The state is cut to its first three characters.
  void SetSelfInfoGeneral(const std::string& NickName, const std::string& FirstName,
                          const std::string& LastName, const std::string& Email,
                          const std::string& City, const std::string& State,
                          const std::string& Phone, const std::string& Fax,
                          const std::string& Street, const std::string& Cellular,
                          const std::string& Zip, std::uint16_t Country, std::uint8_t TimeZone,
                          bool PublishEmail);
  void SetSelfInfoMore(std::uint16_t Age, std::uint8_t Gender, const std::string& HomePage,
                       std::uint16_t BirthYear, std::uint8_t BirthMonth, std::uint8_t BirthDay,
                       const std::string& Language1, const std::string& Language2,
                       const std::string& Language3);
  void SetSelfInfoAbout(const std::string& About);
  void ChangePassword(const std::string& NewPassword);
  void ChangePasswordPtr(const void* Buffer, std::uint16_t BufLen);
  // OnUnregisterOk (the client then says goodbye) or OnUnregisterBadPassword.
  void UnregisterUIN(const std::string& OwnPassword);
  // Also while not logged in: then the last setting is kept and sent once the
  // next session is up (after OnLogin).
  void SetAuthorization(bool AuthRequired, bool WebAware);

  // ---- Direct connections and file transfer ----
  // The direct-connection manager of the current session: created at each Login
  // unless DisableDirectConnections (the previous one freed first), freed by
  // LogOff and with the client. Null otherwise. For owners and tests; valid until
  // the next Login, LogOff or the client's end.
  TDirectControl* DirectControl() const { return FDirect.get(); }

  // The senders answer the sequence of the message sent, never 0, or 0 when
  // nothing was sent: no manager, or no established direct connection with the
  // peer (see DirectConnectionEstabilished). Texts go out as given (8-bit).
  std::uint16_t SendMessageDirect(std::uint32_t DestUIN, const std::string& Msg, bool RTFFormat);
  std::uint16_t SendContactsDC(std::uint32_t DestUIN, const TStringList& Contacts);
  std::uint16_t RequestContactsDC(std::uint32_t DestUIN, const std::string& Reason);
  // Offers the files named one per line of `Files` (full names). Also 0, and
  // nothing registered, when a listed file cannot be sized or the sizes pass
  // 4 GiB. Once the peer accepts, the transfer raises OnSendFileStart, then
  // OnSendFileData for each piece (the owner supplies the bytes) and
  // OnSendFileFinish after each file.
  std::uint16_t SendFileDC(std::uint32_t DestUIN, const std::string& Files,
                           const std::string& Description);
  // Makes sure a direct connection with a peer the server announced is up,
  // opening one if needed; blocks for at most about 3.1 s while the event loop
  // runs (handlers may run meanwhile). False without a manager.
  bool DirectConnectionEstabilished(std::uint32_t DestUIN);
  // Answers a file request from OnFTRequest. Accepting opens a port for the peer
  // and raises OnFTInit, then per file OnFTStart (answer it with FTStartResponse)
  // and OnFTFileData for each piece. False when nothing could be answered: direct
  // connections disabled, no manager, a peer the server never announced
  // (OnError, ERR_WARNING), not logged in for a request through the server, or
  // no direct connection for a direct one.
  bool FTResponse(const TFTRequestRec& RequestRec, bool Accept, const std::string& Reason);
  // Asks the sender for the data of the file announced by OnFTStart.
  bool FTStartResponse(const TFTStartRec& StartRec);
  // Ends the receiving of files from a peer; nothing is raised.
  bool FTCancel(std::uint32_t DestUIN);
  // Ends the sending of files to a peer; a transfer under way ends with
  // OnSendFileFinish (aborted).
  void SendFileCancel(std::uint32_t DestUIN);

  // ---- Extension service, avatars, SMS ----
  // Asks the messaging server for the avatar service (also when not logged in:
  // sent if connected). The client follows the redirect on a second connection
  // and raises OnExtServiceReady. A service that cannot be reached, refuses the
  // client or goes away is reported through OnError and asked for again while
  // logged in, after 50 ms and then at growing intervals (up to a minute); the
  // main session is never touched by it.
  void RequestExtService();
  // The picture arrives as OnAvatarReceive. Nothing is sent unless logged in
  // with the service ready. `Hash` is hexadecimal.
  void RequestAvatar(const std::string& DestUIN, std::uint16_t AvatarId, std::uint8_t AvatarFlags,
                     const std::string& Hash);
  // Registers the picture as the own avatar and answers its server-side-list
  // item id; the server then asks for the picture, which is sent from the file
  // as it is at that time, and OnUploadAvatarOk or OnUploadAvatarFailed follow.
  // Answers 0, sending nothing, unless logged in with the service ready; also
  // 0 with OnError (ERR_WARNING) when the file cannot be read or is larger than
  // kMaxAvatarSize.
  std::uint16_t UploadAvatar(const std::string& FilePath);
  // The largest picture that can also come back: a download reply carries it
  // in one FLAP of at most 8192 data bytes, after the SNAC header, the owner's
  // UIN (up to 10 digits), id, flags, the hash twice and the length.
  static constexpr std::size_t kMaxAvatarSize = 8192 - 10 - (1 + 10) - 2 - 1 - 17 - 4 - 17 - 2;
  // Removes the avatar item (sent whenever connected); always true.
  bool DeleteAvatar(std::uint16_t ItemId);
  // Nothing is sent for an empty text, nor for one too long for a packet
  // (OnError, ERR_WARNING). The answer is OnSMSAck or OnSMSRefused.
  void SendSMS(const std::string& Destination, const std::string& Text);
  // The timer that asks for the extension service again, for owners and tests
  // (Timer() fires it at once).
  TMyTimer& ExtServiceRetry() { return *FExtRetry; }
  bool ExtServiceReady() const { return FExtReady; }

 private:
  enum class TStage : std::uint8_t {
    Idle,
    LoginServer,  // from Login until the login server's reply has been handled
    Redirecting,  // leaving the login server for the messaging server
    Messaging,    // on the messaging server, not yet logged in
    Online,
  };

  void Construct();
  // Raises `event` if assigned; false when the client was destroyed meanwhile.
  template <class Event, class... Args>
  bool Raise(const Event& event, Args&&... args);
  void AssertMainThread() const;
  std::string ErrorText(std::uint32_t number) const;

  // Sends the first Pos bytes of `pkt` on the main connection. False when the
  // owner's packet-dump handler freed the client or began or ended a session
  // meanwhile: the caller's batch and events are then over.
  bool Send(const TRawPkt& pkt);
  // As Send, on the extension-service connection.
  bool SendExt(const TRawPkt& pkt);
  // Reports an error through OnError; false when the client was destroyed.
  bool OnIntError(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg);
  // Ends a login or session that failed: flags cleared, watchdog stopped,
  // OnConnectionFailed raised once. False when the client was destroyed.
  bool Fail();
  void OnTimeout();

  // Main connection reports.
  void FTOnHandlePkt(const TFlapHdr& Flap, const std::uint8_t* Data);
  void FTOnError(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg);
  void FTOnDisconnect(void* Sender, TDisconnectCause Cause);
  void FTOnConnectError(void* Sender, TErrorType Kind, const std::string& Reason);
  void FTOnPktParse(TFlapConnection& Connection, const std::uint8_t* Buffer, std::uint32_t BufLen,
                    bool Incoming);
  void ConnectMain();

  // Dispatch.
  void HandlePacket(const TFlapHdr& Flap, const std::uint8_t* Data);
  void HandleSSBIPacket(const TFlapHdr& Flap, const std::uint8_t* Data);
  void HandleChannel1(const TFlapHdr& Flap);
  void HandleChannel4(const TFlapHdr& Flap, TRawPkt& Pkt);
  void HandleSnac(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HandleServerDisconnect(TRawPkt& Pkt);

  // Login.
  void SendIdentification();
  void HandleLoginReply(TRawPkt& Pkt);
  void RequestRates();
  void HandleRates(TRawPkt& Pkt);
  // (01,0A) on either connection.
  void HandleRateChange(TSendPacer& Pacer, TRawPkt& Pkt);
  void InstallPacers();
  void CompleteLogin();
  // The full status: with our direct-connection address, listening port and
  // cookie while a manager listens, with zeros otherwise.
  void BuildStatus(TRawPkt& Pkt);

  // Handlers named by family and subtype.
  void HSnac030B(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac030A(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac030C(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac0401(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac0407(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac040b(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac040C(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac0414(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac0105(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac0121(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1306(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac130e(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1319(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac131b(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac131C(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1503(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1701(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1705(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1707(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  void HSnac1007(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);

  // Messages (icq_client_messages.cpp).
  struct TIcbmHeader;
  struct TExtensionHeader;
  void HandleMessageChannel1(TRawPkt& Pkt, const std::string& Sender);
  void HandleMessageChannel2(TRawPkt& Pkt, const TIcbmHeader& Header, const std::string& Sender);
  void HandleMessageChannel4(TRawPkt& Pkt, const std::string& Sender);
  void HandleExtensionData(TRawPkt& Pkt, const TIcbmHeader& Header, const std::string& Sender,
                           bool FlagTlvSeen);
  bool SendAdvancedAck(const TIcbmHeader& Header, const std::string& Sender,
                       const TExtensionHeader& Extension);
  std::uint32_t MessageCookieLow();

  // Directory (icq_client_directory.cpp): the meta replies of type 0x07DA.
  void HandleMetaInfo(TRawPkt& Pkt);
  // Sends a meta request; one that did not fit its packet is reported instead.
  void SendMeta(const TRawPkt& Pkt);
  // Answers the login server's hello while registering.
  void SendRegistration();

  // Extension service (icq_client_ext_service.cpp).
  void InstallExtHandlers();
  void ResetExtService();
  void HandleSSBIChannel1(const TFlapHdr& Flap, const std::uint8_t* Data);
  void HandleSSBIChannel2(const TFlapHdr& Flap, const TSnacHdr& Snac, TRawPkt& Pkt);
  // The service failed or went away: reports it once and asks again later.
  void ExtServiceLost(TErrorType ErrorType, const std::string& ErrorMsg);
  void SendAvatarPicture();

  // Direct connections (icq_client_direct.cpp).
  void CreateDirectControl();
  void FreeDirectControl();
  // The manager's relays; their sender is the manager or one of its sessions.
  void FTOnDirectParse(void* Sender, const void* Buffer, std::uint32_t BufLen, bool Incoming,
                       std::uint32_t DestUIN);
  void HDirectMsg(void* Sender, std::uint32_t DestUIN, TRawPkt& Pkt, std::uint32_t Length);
  void OnFTInitProc(void* Sender, std::uint32_t DestUIN, std::uint32_t FileCount,
                    std::uint32_t TotalBytes, std::uint32_t Speed, const std::string& NickName);
  void OnFTStartProc(void* Sender, const TFTStartRec& StartRec, const std::string& FileName,
                     std::uint32_t FileSize, std::uint32_t Speed);
  void OnFTFileDataProc(void* Sender, std::uint32_t DestUIN, const void* Data,
                        std::uint32_t DataLen, bool LastPacket);
  void OnSendFileStartProc(void* Sender, std::uint32_t DestUIN, const TSendFileRec& SendFileRec);
  void OnSendFileDataProc(void* Sender, std::uint32_t DestUIN, void* Data, std::uint32_t& DataLen,
                          bool& IsLastPacket);
  void OnSendFileFinishProc(void* Sender, std::uint32_t DestUIN, const TSendFileRec& SendFileRec,
                            bool Aborted);
  // The next direct-message sequence; 0 is skipped, as the senders answer 0 for
  // "nothing sent".
  std::uint16_t& DirectSeq();

  // Lists (icq_client_lists.cpp). A whole list goes out in as many packets as it
  // needs; false when the client was freed or the session ended meanwhile.
  bool SendContactList(std::vector<std::uint32_t> UINs);
  bool SendPrivacyList(bool Visible, TStringList UINs);
  // Sends a built server-side list item; one too big for a packet is reported
  // through OnError instead.
  void SendSSLItem(bool Built, const TRawPkt& Pkt);

  void* FOwner = nullptr;
  std::unique_ptr<TFlapConnection> FMain;
  std::unique_ptr<TFlapConnection> FExt;
  Random* FRandom;
  std::thread::id FThread;  // the one the client lives on
  std::unique_ptr<TMyTimer> FTimer;
  std::unique_ptr<TDirectControl> FDirect;

  TStage FStage = TStage::Idle;
  bool FLoginPending = false;
  std::uint8_t FLoginErrorCode = 0;
  std::optional<TRateNotice> FRateNotice;
  bool FOfflineDeleted = false;
  // The last error the main connection reported, so that the connect error
  // that follows the same failure is not told twice.
  TErrorType FConnErrorKind = ERR_SOCKET;
  std::string FConnErrorText;
  bool FRegistering = false;
  bool FLoggedIn = false;
  TMessageForm FIncomingForm = MF_8BIT;
  // Per connection: each set-up answer goes out once, however often the server
  // repeats itself.
  struct TConnState {
    bool CookieSent = false;
    bool FamiliesSent = false;
    bool RatesRequested = false;
    bool RatesAcked = false;
  } FConn;
  // Changes with every Login and Disconnect, so that a step after an event can
  // tell that the owner started or ended a session meanwhile.
  std::uint64_t FSession = 0;
  std::uint16_t FSeq = 0;
  std::uint16_t FMetaSeq = 2;
  std::uint16_t FDMSeq = 0;
  std::uint16_t FExtSeq = 0;
  bool FExtReady = false;
  std::string FCookie;  // binary: may hold zero bytes
  std::string FExtCookie;
  std::uint32_t FDCCookie = 0;
  std::uint32_t FStatus = 0;
  std::uint8_t FXStatus = 0;
  std::string FRegPassword;
  std::map<std::uint16_t, std::uint32_t> FInfoRequests;
  std::map<std::uint16_t, std::uint32_t> FShortInfoRequests;
  // Changes of the own details waiting for their answer, by meta sequence.
  std::map<std::uint16_t, TInfoType> FSelfInfoRequests;
  struct TAuthorizationSetting {
    bool AuthRequired;
    bool WebAware;
  };
  // Made while not logged in; sent when the next session is up.
  std::optional<TAuthorizationSetting> FPendingAuthorization;
  std::string FLastInfoUin;
  std::string FLastShortInfoUin;
  std::string FAvatarFile;
  std::uint16_t FAvatarItemId = 0;
  bool FRegAnswered = false;  // the registration has had its answer
  // Per extension connection, like FConn.
  struct TExtConnState {
    bool CookieSent = false;
    bool FamiliesSent = false;
    bool RatesRequested = false;
    bool Failed = false;  // its failure has been reported
  } FExtConn;
  bool FExtWanted = false;  // the service was asked for in this session
  std::uint32_t FExtRetryDelay = 0;
  std::unique_ptr<TMyTimer> FExtRetry;

  // Pacing (icq_client_pacing.cpp).
  std::unique_ptr<TSendPacer> FMainPacer;
  std::unique_ptr<TSendPacer> FExtPacer;
  std::unique_ptr<TMyTimer> FMainPaceTimer;
  std::unique_ptr<TMyTimer> FExtPaceTimer;

  // Expires with the client: loops and event sites check it after each handler.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace icq
