#pragma once
// A scripted OSCAR service for tests: a login server and a messaging (BOS) server on two
// loopback ports, each connection served by a thread of its own with blocking reads that
// time out. It is written from the wire layouts with its own byte helpers (oscar_bytes.h),
// never with the client's packet code, so a fault there cannot hide itself here.
//
// Threads: every public member may be called from any thread (observers and injectors lock);
// Stop(), Restart() and the destructor belong to the test's own thread. Nothing here needs an
// event loop, so a client under test may run on the main thread's loop while the test waits.
//
// What the servers do:
// - Login server: sends its hello (channel 1, 00 00 00 01); accepts the roasted identification
//   on channel 1 or the MD5 exchange ((17,06) -> key (17,07) -> (17,02) with the digest); replies
//   on channel 4 (plain) or with (17,03) (MD5): TLV 1 UIN, TLV 5 "127.0.0.1:BOSPORT", TLV 6 cookie,
//   or TLV 1 and TLV 8 with the error code (1 unknown UIN, 5 wrong password, or SetLoginError's);
//   accepts the client's channel-4 goodbye.
// - Messaging server: hello; the client's cookie on channel 1 (single use; an unknown cookie
//   ends the connection); (01,03); (01,17) -> (01,18) then (01,13) once; (01,06) -> (01,07);
//   (01,08) taken (and answered with a second (01,13) when asked); (01,0E), (13,02), (02,02),
//   (03,02), (04,04), (09,02) each answered; the client's set-up SNACs taken silently; (01,02)
//   makes the account online. A newer session of the same UIN going online ends an older one
//   with a channel-4 packet carrying TLV 9 = 1 (logged in elsewhere).
// - While online: (04,06) is relayed as (04,07) to the recipient when it is online (channel 1 as
//   TLV 2, channels 2 and 4 as TLV 5, the bytes as the client built them) and answered with
//   (04,0C) when it carries TLV 3; to an offline recipient it is taken as stored when it carries
//   TLV 6 ((04,0C) when it also carries TLV 3) and refused with (04,01) code 4 otherwise. On
//   channel 4 the sender's UIN is followed by the warning level and a TLV count of 0. (04,0B) and
//   (04,14) are relayed to the UIN they name, with the sender's UIN in its place. Channel 5 and
//   unknown SNACs are ignored.
// - Stored messages: a message taken for an offline account is kept for it (as text8bit, or
//   re-encoded to UTF-8 with reencodeTexts). The meta request (15,02) with command 0x3C is
//   answered with one (15,03) reply 0x41 per stored message, in order, and the end reply 0x42
//   (or, with nothing stored and answerEmptyOfflineRequest false, with nothing); command 0x3E
//   deletes the messages delivered so far. Other meta commands are ignored.
// - Server-side list: (13,04) and (13,05) are answered with (13,06), the account's items in
//   order; (13,08) adds, (13,09) updates and (13,0A) deletes items (matched by group and item id),
//   answered with (13,0E) carrying the request id and one result code per item (0 done,
//   2 not found, 3 already there). (13,18) is relayed as (13,19) and (13,1A) as (13,1B) to the
//   UIN they name, with the sender's UIN in its place.
// - Presence (option presence, on by default): each messaging session keeps its contact list
//   ((03,04) adds, (03,05) removes) and its status ((01,1E): TLV 6 and, when present, the
//   direct-connection block TLV 0x0C and the extended-status items TLV 0x1D, kept as sent), its
//   idle time ((01,11)) and capabilities ((02,04) TLV 5). When an account goes online or sends a
//   new status or capabilities, every online session that lists it gets (03,0B): UIN, warning 0,
//   then TLV 1 class, TLV 0x0C the block (when one was sent), TLV 0x0A 127.0.0.1 (4 bytes,
//   network order), TLV 6 status, TLV 3 online since (Unix time), TLV 4 the idle minutes (when
//   idle), TLV 0x0D the capabilities (when sent) and TLV 0x1D (when it has items): the avatar
//   item of the account's server-side list (id 1, flags 1, length 16, the MD5 of its TLV 0xD5),
//   the status note item as sent, and the mood item (sent as id 0x0E, flags 0) as id 0x0D,
//   flags 4, its length and text, last. A session going online gets (03,0B) for each listed
//   contact already online, and a contact added while online is announced at once when online.
//   When the last online session of an account ends (goodbye, close, Kick), the sessions that
//   list it get (03,0C): UIN, warning 0, one TLV 1. A newer login replacing an older one sends no
//   (03,0C).
// - Directory (oscar_directory.cpp), meta command 2000 while online, each answered with (15,03)
//   replies 0x07DA that carry the request's sequence: full information (0x04B2) with the replies
//   C8, D2, DC, E6, EB, F0 and FA of the target's DirectoryProfile (an account without one: C8
//   with result 0x32); short information (0x04BA) with 0x0104; searches by UIN (0x0569), e-mail
//   (0x0573) and name (0x055F: first, last, nick and e-mail, the given ones all equal) with one
//   0x01A4 per match, the last as 0x01AE (none: 0x01AE with 0x32); random search (0x074E) with
//   0x0366 for another account with a profile; own details (0x0C3A) kept, answered 0x0064 when
//   only general fields came, 0x0078 only further ones, 0x0082 only the about text, 0x00A0 only
//   the permissions, 0x0C3F a mix; password (0x042E) 0x00AA; deleting the account (0x04C4)
//   0x00B4 with 0x0A (the account is gone) or 0x14 (wrong password); SMS (0x1482) recorded and
//   answered 0x0096 with an XML receipt, or 0x0001 when the destination is not a number.
// - Registration (oscar_directory.cpp): the login server answers (17,04) with (17,05), the new
//   UIN 46 bytes into it (an account with the password sent), or with (17,01) while registrations
//   are refused.
// - Extension service (oscar_service.cpp): while a ServiceRedirect is set, (01,04) for family 0x10
//   is answered with (01,05) (flag 0x8000 and a 6-byte version block, TLV 0x0D family, TLV 5
//   address, TLV 6 cookie) as the redirect says; an added or updated avatar item (13,08 / 13,09,
//   type 20, TLV 0xD5) is followed by (01,21) asking for the picture (item 1, flag 0x41, the hash),
//   also with the version block.
//
// Faults on demand: CloseAt() hangs up at a step of the login or of the session after it;
// HangUp() ends a session without a word; Kick() ends it with a channel-4 packet or a frame cut
// short; flapPieceSize writes every FLAP in pieces; HoldBack() stalls a session in the middle of
// a FLAP until Release().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/oscar_directory.h"
#include "support/oscar_rates.h"

namespace pelnor::testing {

struct OscarServerOptions {
  // false: never sends (01,13); the client must ask for rates after (01,18).
  bool sendMotd = true;
  // Sends (01,13) again after the client's rates acknowledgement (01,08).
  bool secondMotd = false;
  // false: never answers the MD5 key request (17,06) (the connection stays open).
  bool answerMd5Key = true;
  // Login replies carry unknown TLVs in a shuffled order; on errors a text TLV (4) comes before
  // the error TLV 8. Unknown TLVs are never empty.
  bool extraLoginTlvs = false;
  // Every answer carries a request id with the high bit set; the family list is followed by an
  // unknown family's SNAC (0B,02) and sent twice; the replies (01,0F), (13,03), (02,03), (03,03)
  // and (04,05) arrive twice; after the client's ready come (01,0F) and (22,03).
  bool strangeSnacs = false;
  // A 256-byte binary cookie with zero bytes (at 0, 1, in the middle and last); otherwise a
  // 32-byte cookie without zeros.
  bool longCookie = false;
  // The login server hangs up right after its reply, before the client's goodbye.
  bool closeAfterLoginReply = false;
  // Channel-1 texts are decoded as UTF-8 unless their charset is 3 (Windows-1251 then) or 2
  // (UCS-2BE); bytes that are not UTF-8 become '?'. Every channel-1 text, relayed or injected, is
  // delivered as UTF-8 under charset 0.
  bool reencodeTexts = false;
  // Kick() ends a session with a truncated frame and a close instead of a channel-4 packet.
  bool truncatedEnd = false;
  // false: a request for stored messages when none are stored gets no answer at all.
  bool answerEmptyOfflineRequest = true;
  // Family 0x13 replies carry flag 0x8000 and the version block 00 06 00 01 00 02 00 02 first.
  bool versionBlocks = false;
  // Presence as described above; false: (01,1E), (03,04) and (03,05) are only recorded.
  bool presence = true;
  // A connection whose client sends nothing for this long is hung up.
  std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
  // When set, the messaging server announces these levels for a second rate class (the
  // first names no SNAC) and enforces them (oscar_rates.h): a dropped SNAC is recorded but
  // not acted on; a session below the disconnect level is closed. Idle classes get their
  // notices from a thread of the server's, which checks them every 10 ms.
  std::optional<RateLimits> rateLimits;
  // The rate classes' time in ms. Unset: the steady clock. Set (a clock the test drives by
  // hand, read from the server's threads): no thread checks idle classes, CheckRates does.
  std::function<double()> rateClock;
  // Every FLAP the servers send goes out in pieces of this many bytes, one write each, so that
  // the client reads it split (1: at every byte boundary); 0 writes each FLAP at once.
  std::size_t flapPieceSize = 0;
};

// Steps at which CloseAt() hangs up (the server side shuts the connection down at once).
enum class LoginStep {
  kLoginHello,   // login server, right after its hello
  kLoginIdent,   // on the client's roasted identification or MD5 key request, not answered
  kLoginKey,     // right after sending the MD5 key
  kLoginReply,   // right after the login reply
  kBosHello,     // messaging server, right after its hello
  kBosCookie,    // on the client's cookie, before the family list
  kBosFamilies,  // right after the family list (01,03)
  kBosVersions,  // right after the family versions (01,18), before the motd
  kBosMotd,      // right after the motd (01,13)
  kBosRates,     // right after the rate information (01,07)
  kBosPrivacy,   // right after (09,03), before the client's ready
  kLoggedIn,     // right after the client's ready (01,02)
  // Steps of the session that follows.
  kOfflineRequest,  // on the client's request for stored messages (15,02 0x3C), not answered
  kOfflineStored,   // right after the first stored message, before the others and the end reply
  kClientMessage,   // on a message (04,06) from the client, before it is relayed or stored
  kKeepAlive,       // on the client's keep-alive (channel 5)
};

// One FLAP the client sent, in arrival order.
struct RecordedFlap {
  std::uint8_t channel = 0;
  std::string data;  // the bytes after the 6-byte header
  bool bos = false;  // on the messaging server (else the login server)

  // True for a channel-2 FLAP carrying that SNAC; `body` gets the bytes after its header.
  bool IsSnac(std::uint16_t family, std::uint16_t subtype, std::string* body = nullptr) const;
};

// A message (04,06) that the server got from a client, decoded by the server.
struct SentMessage {
  std::uint32_t from = 0;
  std::uint32_t to = 0;           // 0 when the recipient text is not a number
  int channel = 0;                // ICBM channel 1, 2 or 4
  std::uint16_t charset = 0;      // channel 1: of the (first) text fragment
  std::uint8_t messageType = 0;   // channels 2 and 4: the message-type byte
  std::uint8_t messageFlags = 0;  // channels 2 and 4
  std::string cookie;             // 8 bytes
  std::string text;               // the text bytes as sent (channel 1: all text fragments)
  // The text in Windows-1251: UCS-2BE (charset 2) and UTF-8 with bytes above 0x7F (channel 1
  // under charset 0, channel 2) are converted, anything else is kept as it is.
  std::string text8bit;
  bool ackRequested = false;  // TLV 3
  bool storeOffline = false;  // TLV 6
  bool delivered = false;     // the recipient was online and got it
  std::string body;           // the whole SNAC body
};

// A message kept for an offline account, delivered as a (15,03) 0x41 reply.
struct StoredMessage {
  std::uint32_t from = 0;
  std::uint8_t type = 1;  // 1 plain, 4 URL, 13 web pager
  std::uint8_t flags = 0;
  std::string text;  // the bytes delivered
  std::uint16_t year = 2010;
  std::uint8_t month = 7, day = 3, hour = 14, minute = 5;
};

// One item of an account's server-side list, as on the wire.
struct SsiItem {
  std::string name;  // UTF-8
  std::uint16_t group = 0;
  std::uint16_t id = 0;
  std::uint16_t type = 0;
  std::string data;  // the item's TLVs

  bool operator==(const SsiItem&) const = default;
};

// An authorization reply (13,1A) that a client sent.
struct AuthReply {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool granted = false;  // the decision byte was 1
  std::string reason;    // as sent
};

class OscarServer {
 public:
  static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(20);

  // Listens on two ports of the system's choosing on 127.0.0.1; throws when it cannot.
  explicit OscarServer(OscarServerOptions options = {});
  ~OscarServer();  // Stop()
  OscarServer(const OscarServer&) = delete;
  OscarServer& operator=(const OscarServer&) = delete;

  void AddAccount(std::uint32_t uin, std::string password);  // 8-bit password
  // While set, every login is refused with TLV 8 = code, whatever the password.
  void SetLoginError(std::optional<std::uint16_t> code);
  // While set, the login reply is exactly these bytes (a TLV list, see oscar::Tlv), for
  // malformed replies; a TLV 6 in it is accepted as a cookie of the account that logged in.
  void SetLoginReply(std::optional<std::string> tlvs);
  // While set, connections hang up at that step.
  void CloseAt(std::optional<LoginStep> step);

  std::uint16_t LoginPort() const { return loginPort_; }
  std::uint16_t BosPort() const { return bosPort_; }
  std::string BosAddress() const;  // "127.0.0.1:PORT", as sent in TLV 5

  // Stops listening and closes every connection and waits for their threads (the server
  // "dies"): connects are refused, but the two ports stay the server's. Accounts, records and
  // counters stay.
  void Stop();
  // Listens again on the same two ports.
  void Restart();

  // Observation. Each Wait returns false when the time-out passes first.
  bool WaitOnline(std::uint32_t uin, std::chrono::milliseconds timeout = kWait) const;
  bool IsOnline(std::uint32_t uin) const;
  // No session of that account is online (also true when it never was).
  bool WaitOffline(std::uint32_t uin, std::chrono::milliseconds timeout = kWait) const;
  int Logins(std::uint32_t uin) const;  // completed logins (ready received)
  bool WaitLogins(std::uint32_t uin, int count, std::chrono::milliseconds timeout = kWait) const;
  // The client sent a channel-4 FLAP on a messaging session of that account (ever).
  bool WaitGoodbye(std::uint32_t uin, std::chrono::milliseconds timeout = kWait) const;
  int Goodbyes(std::uint32_t uin) const;
  // Connections accepted so far by the login and the messaging server.
  int LoginConnections() const;
  int BosConnections() const;

  // Every FLAP the client sent on the login and messaging connections of that account, in order.
  // FLAPs of connections that never named an account are kept under UIN 0.
  std::vector<RecordedFlap> Received(std::uint32_t uin) const;
  // Waits for the first such SNAC from that account; `body` gets its bytes after the header.
  bool WaitForSnac(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype,
                   std::string* body = nullptr, std::chrono::milliseconds timeout = kWait) const;
  int CountSnacs(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype) const;
  bool WaitForSnacCount(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype, int count,
                        std::chrono::milliseconds timeout = kWait) const;

  // Injection into the newest messaging session of `to` (online or still setting up); false
  // when there is none or the write fails.
  // A message as the server delivers it, (04,07) from `from` (who need not be online):
  // channel 1 with the charset given (2: the text is converted to UCS-2BE; otherwise its bytes
  // are sent as they are, or as UTF-8 under charset 0 with reencodeTexts); channel 2 as a plain
  // (type 1) advanced message; channel 4 as a type-1 old-style message.
  bool DeliverMessage(std::uint32_t from, std::uint32_t to, const std::string& text8bit,
                      int channel = 1, std::uint16_t charset = 0);
  bool SendSnac(std::uint32_t to, std::uint16_t family, std::uint16_t subtype,
                const std::string& body, std::uint32_t requestId = 0);
  bool SendFlap(std::uint32_t to, std::uint8_t channel, const std::string& data);
  // Server-side disconnect: channel 4 with TLV 9 = reason and a text TLV 0B, then a close (or,
  // with truncatedEnd, a frame cut short and a close).
  bool Kick(std::uint32_t uin, std::uint16_t reason = 1);
  // Ends the newest messaging session of `uin` at once, without a word. False when there is none.
  bool HangUp(std::uint32_t uin);
  // The next FLAP to the newest messaging session of `uin` goes out only up to `bytes` bytes;
  // that rest and everything sent after it wait until Release(uin). False when there is none.
  bool HoldBack(std::uint32_t uin, std::size_t bytes);
  bool Release(std::uint32_t uin);

  // Stored messages: kept by the service, or put there by the test (dated as given).
  void StoreMessage(std::uint32_t to, StoredMessage message);
  std::vector<StoredMessage> StoredFor(std::uint32_t uin) const;
  // Requests (15,02 command 0x3C) and deletions (command 0x3E) of that account so far.
  int OfflineRequests(std::uint32_t uin) const;
  int OfflineDeletions(std::uint32_t uin) const;

  // The account's server-side list, as served and as the client's changes left it.
  void SetServerList(std::uint32_t uin, std::vector<SsiItem> items);
  std::vector<SsiItem> ServerList(std::uint32_t uin) const;

  std::vector<AuthReply> AuthReplies() const;

  // Presence as the newest messaging session of that account left it: its contact list and the
  // direct-connection block of its last status that had one.
  std::vector<std::uint32_t> ContactsOf(std::uint32_t uin) const;
  std::optional<std::string> DirectInfoOf(std::uint32_t uin) const;

  // Each message is recorded before it goes out, so a peer that has heard it finds it here.
  std::vector<SentMessage> Messages() const;
  bool WaitForMessage(std::function<bool(const SentMessage&)> match, SentMessage* out = nullptr,
                      std::chrono::milliseconds timeout = kWait) const;

  // SNACs the rate classes dropped, and sessions they closed, so far.
  int RateDrops() const;
  int RateCloses() const;
  // SNACs of the enforced class judged so far (each after its notice, if any, was sent), and
  // the (01,0A) notices sent.
  int RateJudged() const;
  int RateNotices() const;
  // Makes the idle checks due by now on every session, sending their notices before it returns.
  void CheckRates();

  // What the servers did, one line per event (for failure messages).
  std::string Log() const;

  // Directory, registration and SMS (oscar_directory.cpp).
  void SetProfile(std::uint32_t uin, DirectoryProfile profile);
  // The profile as set and as the account's own changes left it (empty when none).
  DirectoryProfile ProfileOf(std::uint32_t uin) const;
  void RefuseRegistrations(bool refuse);
  std::vector<std::uint32_t> Registered() const;  // UINs handed out, in order
  bool HasAccount(std::uint32_t uin) const;
  std::vector<SmsRecord> SmsSent() const;

  // Extension service (oscar_service.cpp): for a UIN, the address ("host" or "host:port") and
  // the cookie of the redirect; nullopt leaves the request unanswered.
  using ServiceRedirect =
      std::function<std::optional<std::pair<std::string, std::string>>(std::uint32_t uin)>;
  void SetServiceRedirect(ServiceRedirect redirect);

 private:
  struct Session;
  struct Listener;
  struct Worker;

  void Listen();
  double RateNow() const;
  void RateTicker();
  void AcceptLoop(Listener* listener, bool bos);
  void RunLogin(const std::shared_ptr<Session>& s);
  void RunBos(const std::shared_ptr<Session>& s);
  void Finish(const std::shared_ptr<Session>& s);
  bool LoginReply(const std::shared_ptr<Session>& s, std::uint32_t uin, bool passwordOk, bool md5,
                  std::uint32_t requestId);
  void GoOnline(const std::shared_ptr<Session>& s);
  void Relay(const std::shared_ptr<Session>& s, std::uint16_t subtype, std::uint32_t requestId,
             const std::string& body);
  void RelayMessage(const std::shared_ptr<Session>& s, std::uint32_t requestId,
                    const std::string& body);
  void Identify(const std::shared_ptr<Session>& s, std::uint32_t uin);
  // False when the session is to end (hung up at a step).
  bool HandleMeta(const std::shared_ptr<Session>& s, std::uint32_t requestId,
                  const std::string& body);
  void HandleSsi(const std::shared_ptr<Session>& s, std::uint16_t subtype, std::uint32_t requestId,
                 const std::string& body);
  void RelayAuth(const std::shared_ptr<Session>& s, std::uint16_t subtype, const std::string& body);
  void Presence(const std::shared_ptr<Session>& s, std::uint16_t subtype, const std::string& body);
  std::string OnlineInfo(const Session& s) const;  // mutex_ held
  std::string ExtendedStatus(const Session& s) const;  // mutex_ held
  // (01,11) idle time and (02,04) capabilities.
  void OwnDetails(const std::shared_ptr<Session>& s, std::uint32_t snac, const std::string& body);
  std::vector<std::shared_ptr<Session>> WatchersLocked(std::uint32_t uin) const;
  void AnnounceOnline(const std::shared_ptr<Session>& s);
  void TellOnline(const std::shared_ptr<Session>& s, const std::vector<std::uint32_t>& uins);
  void AnnounceOffline(std::uint32_t uin);
  bool SendFamily13(const std::shared_ptr<Session>& s, std::uint16_t subtype,
                    std::uint32_t requestId, const std::string& body);
  void Record(const std::shared_ptr<Session>& s, std::uint8_t channel, const std::string& data);
  void Note(std::string line);
  bool HangUpAt(LoginStep step) const;
  bool Online(const std::shared_ptr<Session>& s) const;
  std::shared_ptr<Session> NewestBos(std::uint32_t uin) const;
  std::shared_ptr<Session> NewestOnline(std::uint32_t uin) const;
  int CountSnacsLocked(std::uint32_t uin, std::uint16_t family, std::uint16_t subtype,
                       std::string* firstBody) const;
  std::string ChannelOneTlv(const std::string& text8bit, std::uint16_t charset) const;
  std::string NewCookie();
  std::uint32_t ReplyId(std::uint32_t requestId) const;
  // Bodies of the (15,03) replies to a directory request (command 2000) of `uin`.
  std::vector<std::string> DirectoryReplies(std::uint32_t uin, std::uint16_t sequence,
                                            const std::string& payload);
  // The answer (subtype, body) to a registration request (17,04).
  std::pair<std::uint16_t, std::string> Registration(const std::string& body);
  // The body of (01,05) after its header for a service request (01,04), if one is due.
  std::optional<std::string> RedirectBody(std::uint32_t uin, const std::string& body);
  // The body of (01,21) for an avatar item the client stored, if it is one.
  static std::optional<std::string> AvatarUploadRequest(const SsiItem& item);

  const OscarServerOptions options_;
  std::uint16_t loginPort_ = 0;
  std::uint16_t bosPort_ = 0;
  int wakeFd_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool running_ = false;
  std::map<std::uint32_t, std::string> accounts_;
  std::optional<std::uint16_t> loginError_;
  std::optional<std::string> loginReply_;
  std::optional<LoginStep> closeAt_;
  std::map<std::string, std::uint32_t> cookies_;
  std::map<std::uint32_t, std::vector<RecordedFlap>> received_;
  std::map<std::uint32_t, int> logins_;
  std::map<std::uint32_t, int> goodbyes_;
  std::vector<SentMessage> messages_;
  std::map<std::uint32_t, std::vector<StoredMessage>> stored_;
  std::map<std::uint32_t, std::size_t> storedDelivered_;  // from the front, awaiting deletion
  std::map<std::uint32_t, int> offlineRequests_;
  std::map<std::uint32_t, int> offlineDeletions_;
  std::map<std::uint32_t, std::vector<SsiItem>> ssi_;
  std::vector<AuthReply> authReplies_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<Worker> workers_;
  int rateDrops_ = 0;
  int rateCloses_ = 0;
  int rateJudged_ = 0;
  int rateNotices_ = 0;
  std::thread rateTicker_;
  int loginConnections_ = 0;
  int bosConnections_ = 0;
  std::uint32_t serial_ = 0;
  std::unique_ptr<Listener> loginListener_;
  std::unique_ptr<Listener> bosListener_;
  // Directory, registration, SMS, extension service.
  std::map<std::uint32_t, DirectoryProfile> profiles_;
  bool refuseRegistrations_ = false;
  std::vector<std::uint32_t> registered_;
  std::vector<SmsRecord> sms_;
  ServiceRedirect redirect_;
};

}  // namespace pelnor::testing
