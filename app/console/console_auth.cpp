/*
 * Keeps the console's login secrets and sessions on top of libsodium. A Secret comes either from a
 * password file holding an Argon2 hash string written by WritePasswordFile, or from a token file
 * in the state folder, made with RandomHex when it is missing or too short. Matches checks a login
 * through the hash or by a constant-time comparison. Sessions keep, per random id, a random CSRF
 * token and the last use, dropping idle ones on each Open and Find.
 */
#include "app/console/console_auth.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/file_io.h"

namespace pelnor::console {

namespace {

constexpr const char* kTokenName = "console-token";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

bool StartCrypto() {
  return sodium_init() >= 0;
}

std::string RandomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  randombytes_buf(bytes.data(), bytes.size());
  // sodium_bin2hex writes a terminating NUL, so the buffer holds two characters per byte plus one,
  // popped afterwards; RandomHex(24) gives 48 characters.
  std::string hex(count * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

bool WritePasswordFile(const std::string& path, const std::string& password, std::string& error) {
  if (password.empty()) {
    error = "пустой пароль: введите пароль в стандартный ввод";
    return false;
  }
  if (!StartCrypto()) {
    error = "не удалось запустить libsodium";
    return false;
  }
  char hash[crypto_pwhash_STRBYTES];
  // The hash string carries its own salt and limits, so the file alone is enough for
  // crypto_pwhash_str_verify later; any nonzero result is reported as lack of memory.
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "не хватило памяти, чтобы вычислить хэш пароля";
    return false;
  }
  if (!ReplaceFile(path, std::string(hash) + '\n', 0600)) {
    error = "не удалось записать файл пароля «" + path + "»: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string StateFolder() {
  if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
    // The service manager may give several, separated by colons: the first is ours.
    const std::string all = state;
    return all.substr(0, all.find(':'));
  }
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    return std::string(xdg) + "/pelnor";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/pelnor";
}

std::optional<Secret> Secret::FromPasswordFile(const std::string& path, std::string& error) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    error = "не удалось прочитать файл пароля консоли «" + path +
            "» (задайте его: pelnor --set-console-password ФАЙЛ)";
    return std::nullopt;
  }
  std::string hash = Trimmed(*bytes);
  // A stored hash must start with "$argon2" and fit within crypto_pwhash_STRBYTES counting a
  // terminating NUL, as crypto_pwhash_str's output does.
  if (hash.rfind("$argon2", 0) != 0 || hash.size() >= crypto_pwhash_STRBYTES) {
    error = "в файле «" + path +
            "» нет хэша пароля: запишите его заново (pelnor --set-console-password ФАЙЛ)";
    return std::nullopt;
  }
  return Secret(std::move(hash), true);
}

std::optional<Secret> Secret::FromTokenFile(const std::string& folder, std::string& path,
                                            bool& created, std::string& error) {
  path = folder + "/" + kTokenName;
  created = false;
  if (const auto bytes = ReadWholeFile(path)) {
    std::string token = Trimmed(*bytes);
    // A token trimmed to fewer than 32 characters, or an unreadable file, falls through and is
    // replaced by a new 48-character token.
    if (token.size() >= 32) return Secret(std::move(token), false);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder may hold the token alone, at least for others.
  ::chmod(folder.c_str(), 0700);
  std::string token = RandomHex(24);
  if (!ReplaceFile(path, token + '\n', 0600)) {
    error = "не удалось записать ключ консоли «" + path + "»: " + std::strerror(errno);
    return std::nullopt;
  }
  created = true;
  return Secret(std::move(token), false);
}

bool Secret::Matches(const std::string& given) const {
  if (password_) {
    return crypto_pwhash_str_verify(stored_.c_str(), given.data(), given.size()) == 0;
  }
  return SameSecret(stored_, given);
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Texts of different length, or empty ones, are refused before any byte is compared, so an empty
  // stored or given secret never matches.
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::chrono::milliseconds LoginDelay(int failures, std::chrono::milliseconds base,
                                     std::chrono::milliseconds cap) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = base;
  // The delay doubles per further failure and the loop stops once it reaches `cap`; e.g. base 500
  // ms, cap 8 s: failures 1, 2, 3 give 500, 1000, 2000 ms, and 5 or more give 8000 ms.
  for (int i = 1; i < failures && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

std::string Sessions::Open(std::chrono::steady_clock::time_point now) {
  // Idle sessions are purged first, so the cap below evicts a live session only when 32 live ones
  // are open; then the one used longest ago goes.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.lastUse > idle_ ? sessions_.erase(it) : std::next(it);
  }
  if (sessions_.size() >= kMaxSessions) {
    sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
      return a.second.lastUse < b.second.lastUse;
    }));
  }
  std::string id = RandomHex(32);
  // Both the id and the CSRF token are 64 hex characters from 32 random bytes.
  sessions_[id] = Session{RandomHex(32), now};
  return id;
}

const Session* Sessions::Find(const std::string& id, std::chrono::steady_clock::time_point now) {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  // An expired session is erased on sight; a live one has its last use moved to `now`, so idleness
  // counts from the latest request.
  if (now - it->second.lastUse > idle_) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.lastUse = now;
  return &it->second;
}

}  // namespace pelnor::console
