/*
 * Creates a unix socket's file entry by binding a stream socket. The name is reached through
 * /proc/self/fd/N, where N is an O_PATH descriptor of the parent folder. For example, folder
 * descriptor 5 and name "s" give "/proc/self/fd/5/s", which is 17 bytes. Both descriptors are
 * closed afterward, and the entry remains.
 */
#include "support/socket_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace pelnor::testing {

bool MakeSocketFile(const std::string& path) {
  const std::filesystem::path where(path);
  const std::filesystem::path parent = where.has_parent_path() ? where.parent_path() : ".";
  const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const std::string shortPath =
      "/proc/self/fd/" + std::to_string(folder) + "/" + where.filename().string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  bool bound = false;
  // Strictly less than the buffer size, so the zero-filled address keeps a terminating NUL.
  if (fd >= 0 && shortPath.size() < sizeof address.sun_path) {
    shortPath.copy(address.sun_path, shortPath.size());
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  } else if (fd >= 0) {
    errno = ENAMETOOLONG;
  }
  // errno from socket or bind is kept across the two close calls, so the caller sees the cause of
  // the failure.
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  ::close(folder);
  errno = saved;
  return bound;
}

}  // namespace pelnor::testing
