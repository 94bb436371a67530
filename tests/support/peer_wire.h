#pragma once
// A raw direct-connection peer for tests: frames and packet bodies written byte by
// byte from the wire layouts (little-endian integers, 2-byte length in front of
// every body), independent of the codec's peer builders, and a blocking loopback
// connection that speaks them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelnor::testing {

// Little-endian integer of `size` bytes.
std::string Le(std::uint32_t value, int size);
// Big-endian integer of `size` bytes.
std::string Be(std::uint32_t value, int size);
// 2-byte little-endian length, then the body.
std::string PeerFrame(const std::string& body);

struct PeerInitFields {
  std::uint16_t Version = 8;
  std::uint32_t TargetUIN = 0;
  std::uint32_t Port = 0;
  std::uint32_t PortAgain = 0;  // the second port field
  std::uint32_t SenderUIN = 0;
  std::uint32_t ExtIP = 0x7F000001;  // sent high byte first, as in the online information
  std::uint32_t IntIP = 0x7F000001;
  std::uint8_t Flag = 4;
  // The connecting side's own cookie (in both inits), sent low byte first.
  std::uint32_t Cookie = 0;
};
// Command 0xFF and its 47 bytes.
std::string PeerInitBody(const PeerInitFields& fields);
std::string PeerAckBody();
// Command 3; `first` selects the variant whose first word after the header is 1.
std::string PeerInit2Body(bool first);

// One loopback TCP connection, blocking, every read bounded.
class WirePeer {
 public:
  // Connects to 127.0.0.1:port; Ok() tells whether it worked.
  explicit WirePeer(std::uint16_t port);
  // Takes an accepted connection.
  static WirePeer Adopt(int fd);
  WirePeer(WirePeer&& other) noexcept;
  WirePeer& operator=(WirePeer&&) = delete;
  WirePeer(const WirePeer&) = delete;
  ~WirePeer();

  bool Ok() const { return fd_ >= 0; }
  bool Write(const std::string& bytes);
  // One frame's body; nullopt when the connection closed or the time-out passed.
  std::optional<std::string> ReadFrame(
      std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // True when the other side closes within the time-out (bytes before are skipped).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // True when nothing arrives and the connection stays open for `quiet`.
  bool StaysQuiet(std::chrono::milliseconds quiet);

 private:
  WirePeer() = default;
  std::optional<std::string> Read(std::size_t count, std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  std::string pending_;
};

// A loopback listener that accepts one connection at a time.
class WireListener {
 public:
  WireListener();
  ~WireListener();
  WireListener(const WireListener&) = delete;
  WireListener& operator=(const WireListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // The next connection; nullopt after the time-out.
  std::optional<WirePeer> Accept(std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace pelnor::testing
