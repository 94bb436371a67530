#pragma once
// Waiting on the main thread's event loop in tests: events keep being delivered
// while the condition is checked; a generous time-out stops a broken test.

#include <chrono>
#include <functional>

namespace pelnor::testing {

inline constexpr std::chrono::milliseconds kGenerousTimeout{15000};

// Runs the event loop until `done` holds; false when the time-out passed first.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kGenerousTimeout);

// Delivers the events that are already waiting, without blocking.
void ProcessPendingEvents();

// Runs `script` on a thread of its own while the event loop runs here; false
// when the time-out passed first. The script's own waits must be bounded: the
// thread is joined either way.
bool RunScript(const std::function<void()>& script);

}  // namespace pelnor::testing
