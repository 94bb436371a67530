#pragma once
// File names offered by peers reduced to something an owner can use as a name
// in a folder of its choosing. Pure functions; any thread.

#include <string>
#include <string_view>

namespace icq {

// The last component of a peer's file name: the name ends at its first zero
// byte, everything up to the last "/", "\" or ":" is dropped, and a name that is
// then empty, "." or ".." becomes "file".
// "..\..\evil.txt" gives "evil.txt".
std::string SafeFileName(std::string_view raw);

}  // namespace icq
