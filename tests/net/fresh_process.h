#pragma once
// Scenarios that need a process of their own: the test binary runs itself with a
// flag, and the child's exit status tells how it went.

namespace pelnor::testing {

// The first socket of a process is made when no descriptor is left, so even the
// main-thread hand-over cannot be set up: the connect still fails the normal way.
inline constexpr const char* kStartWithoutDescriptorsFlag = "--start-without-descriptors";

// Exit status 0 when the connect error came as it should.
int StartWithoutDescriptors(int argc, char** argv);

// Runs this test binary with `flag` alone; the child's exit status, or -1 when it
// did not exit normally.
int RunSelfWith(const char* flag);

}  // namespace pelnor::testing
