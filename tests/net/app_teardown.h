#pragma once
// A scenario run in a child process of the test binary: the application object
// goes away while socket workers are still alive.

namespace pelnor::testing {

inline constexpr const char* kAppTeardownFlag = "--destroy-app-with-workers";

// Exit status 0 when every worker ended and nothing crashed.
int DestroyAppWithWorkers(int argc, char** argv);

}  // namespace pelnor::testing
