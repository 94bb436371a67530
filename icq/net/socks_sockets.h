#pragma once
// SOCKS4/4a and SOCKS5 (RFC 1928, user name and password per RFC 1929)
// handshakes between the TCP connect and the owner's data.

#include <array>
#include <cstdint>

#include "icq/net/custom_socket.h"

namespace icq {

class TSOCKSSocket : public TEventSocket {
 protected:
  ~TSOCKSSocket() override = default;
  // Ends a successful handshake: the owner hears of the connection, then gets the
  // bytes that followed the proxy's answer in the same read, if any.
  void FinishHandshake(const std::uint8_t* rest, std::uint32_t restLength);
  // Refuses the connection with a numbered error text.
  void FailHandshake(std::uint32_t message);
  bool SendsHostAddress() const override { return !ProxyRslv; }

  // Large enough for the longest SOCKS5 answer (a 255-byte bound name).
  std::array<std::uint8_t, 262> Reply{};
  std::uint16_t ReplyCount = 0;
};

class TSOCKS4Socket : public TSOCKSSocket {
 protected:
  ~TSOCKS4Socket() override = default;
  void OnConnect() override;
  void OnReceive() override;
};

class TSOCKS5Socket : public TSOCKSSocket {
 protected:
  ~TSOCKS5Socket() override = default;
  void OnConnect() override;
  void OnReceive() override;

 private:
  void SendConnectRequest();
  std::uint16_t ConnectReplyLength() const;
  // 0: waiting for the method reply, 1: for the user/password reply, 2: for the
  // connect reply.
  std::uint16_t State = 0;
};

}  // namespace icq
