// The socket layer hands its events to the thread that runs a Qt event loop.
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <cstring>
#include <string>

#include "app_teardown.h"
#include "fresh_process.h"
#include "icq/net/host_lookup.h"

namespace {

// Names under ".invalid" never resolve, and no query for them leaves the
// machine; the rest ("localhost") goes to the system's resolver.
std::uint32_t TestLookup(const std::string& name, std::uint16_t* error) {
  const std::string tld = ".invalid";
  if (name.size() >= tld.size() && name.compare(name.size() - tld.size(), tld.size(), tld) == 0) {
    *error = 11001;
    return 0xFFFFFFFFu;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    *error = 11001;
    return 0xFFFFFFFFu;
  }
  std::uint32_t address = 0;
  std::memcpy(&address, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kAppTeardownFlag) == 0) {
    return pelnor::testing::DestroyAppWithWorkers(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kStartWithoutDescriptorsFlag) == 0) {
    return pelnor::testing::StartWithoutDescriptors(argc, argv);
  }
  icq::SetHostLookup(TestLookup);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
