/*
 * Derives a per-account lock name from the account's UIN, login server and port, and holds that
 * name by binding a Unix socket in the abstract namespace. Name builds the string and Take binds
 * it. The returned object keeps the socket open until it is destroyed, and closing the socket
 * releases the name.
 */
#include "app/bot/account_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "app/core/ru_text.h"

namespace pelnor {

std::string AccountLock::Name(const std::string& prefix, std::uint32_t uin,
                              const std::string& host, std::uint16_t port) {
  std::string server;
  // The host is lower-cased, so "Host" and "host" give one name and two bots cannot dodge each
  // other by spelling.
  for (const char c : host)
    server += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string name = prefix + "/" + std::to_string(uin) + "@" + server + ":" + std::to_string(port);
  // An abstract name has room for 107 bytes: a long host goes by its hash.
  constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path) - 1;
  // kRoom leaves out the leading zero byte of an abstract address, so it is one less than
  // sun_path's size.
  if (name.size() > kRoom) {
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const char c : server) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    // Only the server part is replaced by its hash. A long prefix can still overflow, which the
    // resize below cuts to kRoom.
    name = prefix + "/" + std::to_string(uin) + "@#" + std::to_string(hash) + ":" +
           std::to_string(port);
    name.resize(std::min(name.size(), kRoom));
  }
  return name;
}

std::unique_ptr<AccountLock> AccountLock::Take(const std::string& name, std::string& error) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Text("ошибка ") + std::to_string(errno);
    return nullptr;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, no file.
  const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  // The length counts exactly the leading zero plus the copied bytes. Abstract names are not
  // null-terminated, so any extra bytes would become part of the name and no longer match another
  // process's bind.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // EADDRINUSE means another socket holds the name. `error` is left untouched then, so the
    // caller tells "held" from "failed" by whether it is still empty.
    if (errno != EADDRINUSE) error = Text("ошибка ") + std::to_string(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<AccountLock>(new AccountLock(fd, name));
}

AccountLock::~AccountLock() {
  ::close(fd_);
}

}  // namespace pelnor
