#pragma once
// A direct connection's socket with nothing behind it: no worker, no descriptor.
// What a session sends is checked (each send one whole peer frame of at most
// 8192 body bytes; a broken one aborts, so the fuzzer keeps it), counted as
// queued and dropped. The peer's side is played by calling its events by hand,
// on the main thread, as the socket's worker hands them over.
//
// Lifetime: owned by the session it was given to. The link handed to the
// constructor is cleared when it goes, so that the harness can tell.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "icq/direct/direct_types.h"
#include "icq/net/my_socket.h"

namespace pelnor::fuzz {

class PeerSocketStub final : public icq::TMySocket {
 public:
  explicit PeerSocketStub(std::shared_ptr<PeerSocketStub*> link) : link_(std::move(link)) {
    *link_ = this;
  }
  ~PeerSocketStub() override { *link_ = nullptr; }

  void Connect() override { connecting_ = !connected_; }
  void Disconnect() override {
    connected_ = connecting_ = false;
    queued_ = 0;
  }
  void SendData(const void* data, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length < 2 || length - 2 != (bytes[0] | std::size_t{bytes[1]} << 8) ||
        length - 2 > icq::kPeerMaxBody) {
      std::abort();  // not one whole frame
    }
    if (connected_) queued_ += length;
  }
  std::size_t QueuedBytes() const override { return queued_; }
  bool Connected() const override { return connected_; }

  // The connection is up (a connect asked for, or an accepted one starting).
  void Open() {
    if (connected_) return;
    connected_ = true;
    connecting_ = false;
    Raise(OnConnectProc);
  }
  // The connect asked for failed.
  void Refuse() {
    if (!connecting_) return;
    connecting_ = false;
    Raise(OnConnectError);
  }
  // One read's bytes.
  void Receive(std::string_view bytes) {
    if (!connected_) return;
    const icq::TOnRecv handler = OnReceiveProc;
    if (handler) {
      handler(this, -1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<std::uint32_t>(bytes.size()));
    }
  }
  // What was queued went out.
  void Drain() {
    if (!connected_ || queued_ == 0) return;
    queued_ = 0;
    Raise(OnDataSent);
  }
  // The peer closed the connection.
  void Close() {
    if (!connected_) return;
    connected_ = false;
    queued_ = 0;
    Raise(OnDisconnect);
  }
  bool Connecting() const { return connecting_; }

 private:
  void Raise(const icq::TNotifyEvent& event) {
    const icq::TNotifyEvent handler = event;  // the handler may reassign its slot
    if (handler) handler(this);
  }

  std::shared_ptr<PeerSocketStub*> link_;
  bool connected_ = false;
  bool connecting_ = false;
  std::size_t queued_ = 0;
};

}  // namespace pelnor::fuzz
