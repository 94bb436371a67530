#pragma once
// A proxy or HTTP socket whose receive handler is fed by hand on the main
// thread, as the worker hands received bytes over, without a worker or a
// connection. What the handshake hands on to the owner, and whether it ended
// in an error, is recorded. Create with icq::MakeSocket<SocketProbe<T>>().

#include <cstdint>
#include <string>
#include <string_view>

#include "icq/net/custom_socket.h"

namespace pelnor::fuzz {

template <class Socket>
class SocketProbe final : public Socket {
 public:
  SocketProbe() {
    this->_OnConnect = [this](void*) { ++connects; };
    this->_OnError = [this](void*, icq::TErrorType, const std::string& text) {
      failed = true;
      error = text;
    };
    this->_OnConnectError = [this](void*) {
      failed = true;
      error = this->LastErrMsg;
    };
    this->_OnReceive = [this](void*, const std::uint8_t* data, std::uint32_t length) {
      passed.append(reinterpret_cast<const char*>(data), length);
    };
  }

  // The TCP connection is up: the handshake sends its request.
  void Connected() { this->OnConnect(); }
  // One read's bytes.
  void Receive(std::string_view bytes) {
    this->RecvData = reinterpret_cast<const std::uint8_t*>(bytes.data());
    this->RecvLen = static_cast<std::uint32_t>(bytes.size());
    this->OnReceive();
  }

  int connects = 0;
  bool failed = false;
  std::string error;
  std::string passed;

 protected:
  ~SocketProbe() override = default;
};

}  // namespace pelnor::fuzz
