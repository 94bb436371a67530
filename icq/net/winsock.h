#pragma once
// Free helpers of the socket unit with WinSock numbering.

#include <cstdint>
#include <string>

namespace icq {

inline constexpr std::uint16_t WSAECONNABORTED = 10053;
inline constexpr std::uint16_t WSAECONNRESET = 10054;

// Whether `sock` becomes readable within `microseconds`.
bool WaitForRead(int sock, std::uint32_t microseconds);

// Dotted-decimal text of a network-order IPv4 address.
std::string WSockAddrToIp(std::uint32_t address);

// English text of a WinSock error code; "Not a WinSock error" for other codes.
std::string WSAErrorToStr(std::uint32_t code);

}  // namespace icq
