#pragma once
// Dotted-decimal text of an IPv4 address held in host order.

#include <cstdint>
#include <string>

namespace icq::detail {

inline std::string DottedIP(std::uint32_t Address) {
  return std::to_string(Address >> 24) + '.' + std::to_string((Address >> 16) & 0xFF) + '.' +
         std::to_string((Address >> 8) & 0xFF) + '.' + std::to_string(Address & 0xFF);
}

}  // namespace icq::detail
