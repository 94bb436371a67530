#pragma once
// `pelnor --headless ...`: the bot driver without a window. It connects at
// start and logs in again by itself after every failure, exactly as the window
// does after "Подключится", until SIGINT or SIGTERM, which log off, or until
// the server refuses the UIN or password. SIGHUP reads the brain file again
// and keeps the session (see brain_reload.h). Under a service manager it says
// when it is ready and how it stands, and keeps its watchdog fed from the main
// thread (service_notifier.h).
//
// The brain is the operator's choice (the working folder's file or --brain),
// so the bot never starts without it: a brain that is missing, unreadable,
// refused, empty or without a question line ends the start with the reason on
// `err`, before anything connects and before the service manager hears that
// the bot is ready. Ready means: the brain is loaded and the first login is
// done, or failed with the next attempt on its way.
//
// Needs a QCoreApplication on the calling thread (Qt Core only: no display).
// With `options.console` the web console starts before anything connects; a
// console that cannot start (its address, its key or password file, a
// non-loopback address without a password) ends the start with the reason on
// `err`.
//
// Returns the exit code: 0 after a signal, 1 when the settings file, the
// missed-questions file or the console cannot be used, 3 when the server refused the UIN or
// password, 4 when the brain cannot be used, 5 when the account is used
// elsewhere: another bot on this machine holds it, or the server said that
// another login took it (the last three: no retry can mend them, each said on
// `err`), and 1 after a signal when records of the
// missed-questions file were lost (each said in the log when it happened, their
// number on `err` at the end). Returns with the goodbye queued on closing
// sockets; the caller gives them time to send it before the process ends
// (icq::WaitForSocketThreads).

#include <functional>
#include <ostream>
#include <vector>

#include "app/brain/brain_file.h"
#include "app/headless/headless_options.h"

namespace pelnor {

// The exit code after the server refused the UIN or password.
inline constexpr int kExitLoginRefused = 3;
// The exit code when the brain cannot be used at start: kExitBrainRefused,
// shared with the terminal chat (brain_file.h).
// The exit code when the account is used elsewhere (see above).
inline constexpr int kExitAccountInUse = 5;

// A signal handled beyond SIGINT, SIGTERM and SIGHUP, on the main thread from
// the event loop. The product has none; a test build of the executable adds
// one to stall its main thread.
struct ExtraSignal {
  int signal = 0;
  std::function<void()> handler;
};

int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err,
                const std::vector<ExtraSignal>& extraSignals = {});

}  // namespace pelnor
