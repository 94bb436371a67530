#pragma once
// TICQNet: the client's connection to an OSCAR server. It picks the socket class
// for the proxy type, cuts the incoming stream into whole FLAP packets, sends the
// owner's packets and turns socket events into its own. With P_HTTP it drives
// the HTTP tunnel instead of a TCP stream (icq_net_tunnel.cpp).
// Everything here runs on the main thread.

#include <cstdint>
#include <memory>
#include <string>

#include "icq/codec/errors.h"
#include "icq/codec/http_packets.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"
#include "icq/net/custom_socket.h"
#include "icq/net/flap_connection.h"
#include "icq/net/flap_reassembler.h"
#include "icq/net/http_sockets.h"
#include "icq/net/net_buffer.h"
#include "icq/net/net_events.h"

namespace icq {

class TICQNet : public TFlapConnection {
 public:
  TICQNet();
  ~TICQNet() override;

  // (Re)starts the connection from a fresh socket and an empty reassembly buffer.
  void Connect() override;
  // Sends one complete FLAP; without a live socket (outside the tunnel) does
  // nothing.
  void SendData(const void* buffer, std::size_t length) override;
  // Disposes of both sockets, then raises OnDisconnect (TDisconnectCause::Owner).
  void Disconnect() override;
  // Disposes of both sockets without an event.
  void FreeSockets() override;
  bool IsAlive() const override;

  // Feeds received bytes to the FLAP reassembly.
  void HandleFlapData(const std::uint8_t* data, std::size_t length);

  // Read-only views for owners and tests.
  bool HasSocket() const { return MainSock != nullptr; }
  const std::string& GetSessionId() const { return SessionId; }
  std::uint16_t GetPostSeq() const { return PostSeq; }

 private:
  template <class T>
  void FreeSocket(SocketPtr<T>& slot) {
    slot.reset();  // a running worker frees its object when it ends
  }
  void DisposeOther(void* sender);
  void Assign(TEventSocket& socket, bool withDataSent);
  bool Tunnel() const { return ProxyType == P_HTTP; }
  std::string ErrorText(std::uint32_t number) const;
  void ProtocolError(std::uint32_t number);

  // Socket handlers.
  void SockConnect(void* sender);
  void SockError(void* sender, TErrorType type, const std::string& text);
  void SockConnectError(void* sender, TErrorType kind, const std::string& text);
  void SockDisconnect(void* sender);
  void SockReceive(void* sender, const std::uint8_t* data, std::uint32_t length);
  void SockThreadException(void* sender, const std::string& text);

  // The HTTP tunnel.
  void SendHTTPData();
  void HTTPReconnect();
  void HTTPResend();
  void HandleHTTPData(const std::uint8_t* data, std::size_t length);
  void HandleHTTPDataPak(const std::uint8_t* envelope, std::size_t length);
  SocketPtr<THTTPSocket> NewTunnelSocket(const std::string& host, std::uint16_t port);
  std::string GatewayHost() const;
  std::string DataUrl() const;

  TFlapReassembler Flap;
  bool HelloSent = false;
  SocketPtr<TEventSocket> MainSock;
  SocketPtr<THTTPSocket> SendSock;
  bool SendReady = false;
  TNetBuffer OutQueue;
  std::string SessionId;
  std::string DataHost;
  std::uint16_t DataPort = 0;
  std::uint16_t PostSeq = 0;
  bool LoginPending = false;

  // Bumped whenever the sockets are dropped, so that a loop over received bytes
  // stops when a handler it called reconnected or disconnected.
  std::uint64_t Generation = 0;
  // Expires with the object, for loops whose handler may destroy it.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

}  // namespace icq
