/*
 * Resolves a host name to an IPv4 address in network order. Dotted-decimal text is parsed
 * directly; otherwise the installed lookup is used if there is one, else the system resolver.
 */
#include "icq/net/host_lookup.h"

#include <arpa/inet.h>

#include <atomic>

#include "icq/platform/posix.h"

namespace icq {
namespace {

std::atomic<THostLookup> gLookup{nullptr};

}  // namespace

THostLookup SetHostLookup(THostLookup lookup) {
  return gLookup.exchange(lookup);
}

std::uint32_t ResolveHost(const std::string& name, std::uint16_t* error) {
  *error = 0;
  in_addr parsed{};
  if (::inet_aton(name.c_str(), &parsed) != 0) return parsed.s_addr;
  if (const THostLookup lookup = gLookup.load()) return lookup(name, error);
  return detail::ResolveIPv4(name, error);
}

}  // namespace icq
