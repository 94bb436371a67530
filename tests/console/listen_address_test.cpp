// Where the console may listen, as the operator writes it.
#include <gtest/gtest.h>

#include "app/console/console_server.h"

namespace pelnor::console {
namespace {

TEST(ListenAddressTest, TakesAnIpAddressOrLocalhostWithAPort) {
  const std::pair<const char*, const char*> good[] = {
      {"127.0.0.1:8080", "127.0.0.1"}, {"localhost:8080", "127.0.0.1"},
      {"[::1]:8080", "::1"},          {"0.0.0.0:8080", "0.0.0.0"},
      {"192.168.1.5:1", "192.168.1.5"}};
  for (const auto& [text, host] : good) {
    std::string error;
    const auto address = ParseListenAddress(text, error);
    ASSERT_TRUE(address) << text << ": " << error;
    EXPECT_EQ(address->address.toString().toStdString(), host) << text;
  }
  std::string error;
  // 65535 is the highest accepted port.
  EXPECT_EQ(ParseListenAddress("127.0.0.1:65535", error)->port, 65535);
  // isLoopback is what tells the loopback address apart from the any-address 0.0.0.0.
  EXPECT_TRUE(ParseListenAddress("127.0.0.1:8080", error)->address.isLoopback());
  EXPECT_FALSE(ParseListenAddress("0.0.0.0:8080", error)->address.isLoopback());
}

// Every error starts with --console and the text as written, then the reason. The reason is a
// missing port, a port that is empty, past 65535 or signed, or a host name that is not an IP
// address.
TEST(ListenAddressTest, RefusesWhatItCannotListenOnAndSaysWhat) {
  const std::pair<const char*, const char*> bad[] = {
      {"8080", "нужно АДРЕС:ПОРТ"},
      {"127.0.0.1:", "порт должен быть числом от 0 до 65535"},
      {"127.0.0.1:65536", "порт должен быть числом от 0 до 65535"},
      {"127.0.0.1:+80", "порт должен быть числом от 0 до 65535"},
      {"example.org:80", "«example.org» — не IP-адрес"},
  };
  for (const auto& [text, why] : bad) {
    std::string error;
    EXPECT_FALSE(ParseListenAddress(text, error)) << text;
    EXPECT_NE(error.find(std::string("--console «") + text + "»: " + why), std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace pelnor::console
