// The seam through which sockets resolve host names: a test's lookup takes the
// place of the system's resolver, so no query leaves the machine.
#include "icq/net/host_lookup.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace icq {
namespace {

std::atomic<int> gAsked{0};

std::uint32_t NoSuchHost(const std::string&, std::uint16_t* error) {
  ++gAsked;
  *error = 11001;
  return 0xFFFFFFFFu;
}

std::uint32_t EverythingIsTen(const std::string&, std::uint16_t* error) {
  *error = 0;
  return htonl(0x0A000001);
}

TEST(HostLookup, NamesGoToTheLookupInPlaceAndDottedAddressesNever) {
  gAsked = 0;
  {
    const ScopedHostLookup failing(&NoSuchHost);
    std::uint16_t error = 0;
    EXPECT_EQ(ResolveHost("login.example", &error), 0xFFFFFFFFu);
    EXPECT_EQ(error, 11001);
    EXPECT_EQ(ResolveHost("127.0.0.1", &error), htonl(0x7F000001));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(gAsked, 1);
    {
      const ScopedHostLookup inner(&EverythingIsTen);
      EXPECT_EQ(ResolveHost("login.example", &error), htonl(0x0A000001));
    }
    EXPECT_EQ(ResolveHost("login.example", &error), 0xFFFFFFFFu);  // the outer one is back
    EXPECT_EQ(gAsked, 2);
  }
  // The system's resolver again: "localhost" is answered on the machine itself.
  std::uint16_t error = 0;
  EXPECT_EQ(ResolveHost("localhost", &error), htonl(0x7F000001));
  EXPECT_EQ(gAsked, 2);
}

}  // namespace
}  // namespace icq
