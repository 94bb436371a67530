#pragma once
// How sockets turn a host name into an IPv4 address: the system's resolver,
// unless a test has put its own lookup in place, so that a failing or slow
// name can be played without any query leaving the machine. Dotted-decimal
// addresses never reach the lookup.
//
// Threading: ResolveHost runs on socket worker threads. Install a lookup before
// the connects that should use it and remove it after they have resolved; the
// swap itself is atomic, and the function must be callable from any thread.

#include <cstdint>
#include <string>

namespace icq {

// The address in network byte order, or 0xFFFFFFFF with the WinSock code of the
// failure in `error` (11001 host not found, ...).
using THostLookup = std::uint32_t (*)(const std::string& name, std::uint16_t* error);

// Puts `lookup` in place (nullptr: the system's resolver); returns the previous one.
THostLookup SetHostLookup(THostLookup lookup);

// Dotted decimal, else the lookup in place.
std::uint32_t ResolveHost(const std::string& name, std::uint16_t* error);

// A lookup for the lifetime of the object, the previous one back afterwards.
class ScopedHostLookup {
 public:
  explicit ScopedHostLookup(THostLookup lookup) : previous_(SetHostLookup(lookup)) {}
  ~ScopedHostLookup() { SetHostLookup(previous_); }
  ScopedHostLookup(const ScopedHostLookup&) = delete;
  ScopedHostLookup& operator=(const ScopedHostLookup&) = delete;

 private:
  THostLookup previous_;
};

}  // namespace icq
