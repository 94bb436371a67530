#pragma once
// What the bot reports as it runs, for any view to show in its own words: the
// window turns a connection state into its captions, the headless mode into its
// state lines and the service manager's status, a console into its pages. The
// bot layer chooses no caption; the texts of log records and refusals are its
// own (they name what happened and what to fix) and every view shows them as
// they are. Texts are Windows-1251.
//
// Threading: every event is delivered on the main thread, from inside the
// driver's handler that caused it; a view must not destroy the driver from it
// (post that to the event loop instead).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/brain/answer.h"

namespace pelnor {

enum class ConnectionPhase {
  Start,       // nothing tried yet since the bot started
  Connecting,  // the operator started a login (the countdown's own: Countdown, 0 s left)
  Online,      // logged in
  LoggedOff,   // the client logged off (the operator's button, or closing)
  Dropped,     // a session or a login attempt has just ended; a countdown starts
  // The countdown runs: at every tick (with 0 seconds left its attempt starts
  // now), and when it goes on after the operator's connect could not start.
  Countdown,
  Offline,     // not connected, and nothing will be tried until the operator says
};

struct ConnectionState {
  ConnectionPhase phase = ConnectionPhase::Start;
  // Dropped and Countdown: whole seconds until the next attempt, rounded up;
  // otherwise 0.
  std::int64_t secondsLeft = 0;
  // Dropped, Countdown and Offline: why the last session or attempt ended, or
  // why a connect could not start, as the log told it, without the time (empty
  // when no reason was told).
  std::string reason;
};

enum class LogKind {
  Exchange,    // a line of a conversation: a question line, "UIN text", an answer
  Own,         // a line the bot writes of its own (stamped with the time)
  Connection,  // the connection's story: attempts, the login, waits, stops
  Error,       // a reason the client or the server gave for a failure
};

struct LogRecord {
  LogKind kind = LogKind::Own;
  // The whole line, with its time stamp where the kind carries one.
  std::string text;
};

enum class RefusalKind {
  LoginRefused,  // the UIN or password is wrong: no retry can mend it
  AccountInUse,  // another bot here or another login has the account
};

// A refusal ends the retries: only the operator can go on from it.
struct Refusal {
  RefusalKind kind = RefusalKind::LoginRefused;
  std::string text;  // why, and what to fix
};

// Why a message went without a reply: a few kinds, for figures that count them
// (the reason's text names the sender, and would count each one apart).
enum class NoReplyCause {
  None,          // replied
  RateLimit,     // the operator's limit of replies a minute
  LoopGuard,     // the loop guard's pause
  EmptyBrain,    // the brain holds no question
  NoAnswerLine,  // the chosen question has no answer line
  Failed,        // an unreadable sender, or an error of the brain or the client
};

// One message from the network, once it is handled.
struct MessageOutcome {
  std::string uin;      // as the network gave it
  std::string text;     // the message
  bool offline = false;  // stored while the bot was offline
  // The brain's answer, when the message reached the brain (not when a limit or
  // the loop guard held it back, or the brain has no question); its reply, when
  // there is one, is on its way (sent or waiting to be sent).
  std::optional<Answer> answer;
  // Sent or waiting to be sent.
  bool replied = false;
  // Without a reply: why, as the log says it, and its kind.
  std::string reason;
  NoReplyCause cause = NoReplyCause::None;
  // While the operator asked for explanations: why this answer was chosen.
  std::string explanation;
};

// The server's notice on one of its rate classes: it warned that the bot writes
// near the class's limit, or it dropped what the bot wrote.
struct ServerRateNotice {
  std::uint16_t classId = 0;
  bool dropped = false;
};

class BotEvents {
 public:
  virtual ~BotEvents() = default;
  virtual void ConnectionChanged(const ConnectionState& /*state*/) {}
  virtual void Logged(const LogRecord& /*record*/) {}
  virtual void Refused(const Refusal& /*refusal*/) {}
  virtual void MessageHandled(const MessageOutcome& /*outcome*/) {}
  // Every rate notice of the server, also those the log counts instead of
  // telling (none while the bot is closing).
  virtual void RateNoticed(const ServerRateNotice& /*notice*/) {}
  // The number of answers waiting to be sent changed.
  virtual void BacklogChanged(std::size_t /*waiting*/) {}
  // A login attempt has come to an end: logged in, or failed with the next
  // attempt on its way (not after a refusal). A service manager hears from
  // here that the bot has started.
  virtual void LoginSettled() {}
};

}  // namespace pelnor
