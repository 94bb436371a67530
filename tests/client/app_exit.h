#pragma once
// A scenario run in a child process of the test binary: the application object
// goes away while a client is logged in over real sockets, and the client is
// freed afterwards.

namespace pelnor::testing {

inline constexpr const char* kClientOutlivesAppFlag = "--client-outlives-app";

// Exit status 0 when the login worked and nothing crashed or was raised late.
int ClientOutlivesApp(int argc, char** argv);

}  // namespace pelnor::testing
