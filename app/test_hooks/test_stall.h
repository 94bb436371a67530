#pragma once
// For tests of the watchdog only, and built only into the tests' copy of the
// executable, never into the one that is installed: with
// PELNOR_TEST_STALL_FIFO naming a FIFO in the environment, SIGUSR1 blocks the
// main thread until a writer has opened and closed that FIFO, as a main thread
// stuck in a long call would be. Without the variable nothing is caught and
// SIGUSR1 keeps its default.
//
// Threading: the main thread, from the event loop.

#include <ostream>
#include <string>
#include <vector>

#include "app/headless/headless_run.h"

namespace pelnor {

// The FIFO's path, or empty when the variable is not set.
std::string TestStallFifo();

// Says "pelnor: test: main thread stalled" on `err`, then blocks as above.
void StallForTest(const std::string& fifo, std::ostream& err);

// SIGUSR1 stalling as above when the variable is set; nothing otherwise.
std::vector<ExtraSignal> TestStallSignals(std::ostream& err);

}  // namespace pelnor
