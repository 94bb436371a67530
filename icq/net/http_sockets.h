#pragma once
// HTTP CONNECT handshake (THTTPSSocket) and the one-response reader of the HTTP
// tunnel (THTTPSocket).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "icq/net/custom_socket.h"

namespace icq {

// Text of the first line after its first space (the status code and the reason
// phrase); empty when there are no lines or the first line holds no space.
std::string GetHTTPStatus(const std::vector<std::string>& lines);

// Splits a header into its lines (CR LF or LF separated).
std::vector<std::string> SplitHeaderLines(const std::string& header);

class THTTPSSocket : public TEventSocket {
 public:
  static constexpr std::size_t kReplySize = 8192;

 protected:
  ~THTTPSSocket() override = default;
  void OnConnect() override;
  void OnReceive() override;
  bool SendsHostAddress() const override { return !ProxyRslv; }

 private:
  std::array<std::uint8_t, kReplySize> Reply{};
  std::uint16_t ReplyCount = 0;
};

class THTTPSocket : public TEventSocket {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  THTTPSocket();

 protected:
  ~THTTPSocket() override = default;
  void OnConnect() override;
  void OnReceive() override;

 private:
  bool HeaderComplete();
  void Fail(std::uint32_t message, const std::string& detail = {});

  std::vector<std::uint8_t> Buffer;
  std::uint32_t Count = 0;
  std::uint32_t BodyLength = 0;
};

}  // namespace icq
