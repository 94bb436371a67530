#pragma once
// Who may use the console: the operator's password (its Argon2id hash in a file
// that `pelnor --set-console-password FILE` writes) or, when none is set, a
// random token that the first start writes to a file in the bot's state folder
// (both files mode 0600). Logins open sessions: a random id for the cookie and
// a random token that every change must carry back from the page. Failed logins
// are answered later and later (LoginDelay), never by holding up the event loop.
//
// Failures: the file functions return false with a Russian reason (UTF-8) in
// `error`; nothing here throws but for lack of memory.
// Threading: one thread (the bot's main thread).

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace pelnor::console {

// Initialises the hashing library; false when it cannot start.
bool StartCrypto();

// `count` random bytes as lowercase hex.
std::string RandomHex(std::size_t count);

// Writes the password's salted slow hash to `path` (mode 0600, replaced whole).
bool WritePasswordFile(const std::string& path, const std::string& password, std::string& error);

// The state folder: $STATE_DIRECTORY (the service manager's), else
// $XDG_STATE_HOME/pelnor, else ~/.local/state/pelnor.
std::string StateFolder();

class Secret {
 public:
  // The hash from a file WritePasswordFile wrote; nothing when it cannot be read
  // or holds no such hash (said in `error`).
  static std::optional<Secret> FromPasswordFile(const std::string& path, std::string& error);
  // The token in `folder`/console-token, made (and the folder) when missing.
  // `created` tells whether this start made it.
  static std::optional<Secret> FromTokenFile(const std::string& folder, std::string& path,
                                             bool& created, std::string& error);

  bool IsPassword() const { return password_; }
  // The given password or token, compared in constant time (a token) or through
  // the hash (a password).
  bool Matches(const std::string& given) const;

 private:
  Secret(std::string stored, bool password) : stored_(std::move(stored)), password_(password) {}
  std::string stored_;
  bool password_;
};

// How long to wait before answering the n-th failed login in a row: 0 for none,
// then `base` doubling up to `cap`.
std::chrono::milliseconds LoginDelay(int failures, std::chrono::milliseconds base,
                                     std::chrono::milliseconds cap);

struct Session {
  std::string csrf;
  std::chrono::steady_clock::time_point lastUse;
};

// Open sessions, forgotten after `idle` without use; at most kMaxSessions (the
// oldest goes first).
class Sessions {
 public:
  static constexpr std::size_t kMaxSessions = 32;
  explicit Sessions(std::chrono::minutes idle = std::chrono::hours(12)) : idle_(idle) {}
  // A new session's id.
  std::string Open(std::chrono::steady_clock::time_point now);
  // The session of a cookie's id, its use noted; nullptr when none (the pointer
  // lives until the next call).
  const Session* Find(const std::string& id, std::chrono::steady_clock::time_point now);
  void Close(const std::string& id) { sessions_.erase(id); }

 private:
  std::chrono::minutes idle_;
  std::map<std::string, Session> sessions_;
};

// Equal texts, in a time that does not tell where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace pelnor::console
