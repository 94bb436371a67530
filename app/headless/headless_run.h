#pragma once
// `pelnor --headless ...`: the bot driver without a window. It connects at
// start and logs in again by itself after every failure, exactly as the window
// does after "Подключится", until SIGINT or SIGTERM, which log off, or until
// the server refuses the UIN or password. SIGHUP reads the brain file again
// and keeps the session (see brain_reload.h). Under a service manager it says
// when it is ready and how it stands, and keeps its watchdog fed from the main
// thread (service_notifier.h).
//
// Needs a QCoreApplication on the calling thread (Qt Core only: no display).
// Returns the exit code: 0 after a signal, 1 when the settings file, an
// explicit brain or the missed-questions file cannot be used, 3 when the server
// refused the UIN or password, which no retry can mend (each said on `err`),
// and 1 after a signal when records of the missed-questions file were lost
// (each said in the log when it happened, their number on `err` at the end).
// Returns with the goodbye queued on closing sockets; the caller gives them time
// to send it before the process ends (icq::WaitForSocketThreads).

#include <ostream>

#include "app/headless/headless_options.h"

namespace pelnor {

// The exit code after the server refused the UIN or password.
inline constexpr int kExitLoginRefused = 3;

int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err);

}  // namespace pelnor
