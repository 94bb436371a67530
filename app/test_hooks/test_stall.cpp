/*
 * Reads the FIFO path from the environment and, when it is set, gives one extra SIGUSR1 handler
 * that stalls the calling thread on that FIFO.
 */
#include "app/test_hooks/test_stall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace pelnor {

std::string TestStallFifo() {
  const char* fifo = std::getenv("PELNOR_TEST_STALL_FIFO");
  return fifo != nullptr ? fifo : "";
}

void StallForTest(const std::string& fifo, std::ostream& err) {
  err << "pelnor: test: main thread stalled" << std::endl;
  int fd;
  do {
    fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read of zero bytes means every writer has closed the FIFO; EINTR retries, and any other
    // error also ends the stall.
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
  err << "pelnor: test: main thread goes on" << std::endl;
}

std::vector<ExtraSignal> TestStallSignals(std::ostream& err) {
  const std::string fifo = TestStallFifo();
  if (fifo.empty()) return {};
  return {{SIGUSR1, [fifo, &err] { StallForTest(fifo, err); }}};
}

}  // namespace pelnor
