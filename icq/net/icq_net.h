#pragma once
// TICQNet: the client's connection to an OSCAR server. It picks the socket class
// for the proxy type, cuts the incoming stream into whole FLAP packets, sends the
// owner's packets and turns socket events into its own. With P_HTTP it drives
// the HTTP tunnel instead of a TCP stream (icq_net_tunnel.cpp).
//
// Everything here runs on the main thread. Every owner handler may reconnect,
// disconnect or destroy the object; nothing further of the replaced connection
// reaches the owner then. An exception thrown by an owner handler stops there:
// it is reported through OnError as ERR_INTERNAL, and the connection and the
// rest of the received bytes go on.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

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

  // (Re)starts the connection from a fresh socket and an empty reassembly buffer;
  // a previous connection is closed in order (as by Disconnect, without event).
  void Connect() override;
  // Sends one complete FLAP; without a live connection does nothing, not even
  // OnPktParse.
  void SendData(const void* buffer, std::size_t length) override;
  // Hands both sockets over to close in order: the bytes queued on them still go
  // out, within FlushTimeout, on their own threads. Raises OnDisconnect
  // (TDisconnectCause::Owner) before it returns, unless there was no connection.
  void Disconnect() override;
  // Disposes of both sockets at once, without an event.
  void FreeSockets() override;
  bool IsAlive() const override;

  // Feeds received bytes to the FLAP reassembly.
  void HandleFlapData(const std::uint8_t* data, std::size_t length);

  // From the start of a connect until the server's first bytes (a proxy handshake
  // included), and from each tunnel request until its answer (the tunnel's
  // long-polling request excepted). Passing it gives OnError, then OnConnectError,
  // both ERR_CONNTIMEOUT.
  std::chrono::milliseconds ReplyTimeout{std::chrono::seconds(60)};
  // How long a socket closed in order may take to send what is queued.
  std::chrono::milliseconds FlushTimeout{std::chrono::seconds(3)};

  // Read-only views for owners and tests.
  bool HasSocket() const { return MainSock != nullptr; }
  const std::string& GetSessionId() const { return SessionId; }
  std::uint16_t GetPostSeq() const { return PostSeq; }

 private:
  // What a handler may have done meanwhile: destroyed the object, or replaced or
  // dropped its sockets. Safe to ask after the object is gone.
  struct Watch {
    const TICQNet* self;
    std::weak_ptr<bool> alive;
    std::uint64_t generation;
    bool Holds() const { return !alive.expired() && generation == self->Generation; }
  };
  Watch Watching() const { return {this, Alive, Generation}; }

  // Runs one owner handler and contains what it throws. False when the handler
  // destroyed the object or replaced or dropped the connection.
  template <class Call>
  bool Raise(Call&& call) {
    return Raise(Watching(), std::forward<Call>(call));
  }
  // With the caller's watch, taken before the handler: loops take one for all.
  template <class Call>
  bool Raise(const Watch& watch, Call&& call);
  static void ReportHandlerFailure(TICQNet* self, const Watch& watch, const std::string& text);
  bool RaiseError(TErrorType type, const std::string& text);
  bool RaiseConnectError(TErrorType type, const std::string& text);
  bool RaiseDisconnect(TDisconnectCause cause);

  template <class T>
  void FreeSocket(SocketPtr<T>& slot) {
    slot.reset();  // a running worker frees its object when it ends
  }
  template <class T>
  void CloseSocket(SocketPtr<T>& slot) {
    if (slot) slot->Close(FlushTimeout);
    slot.reset();
  }
  void CloseSockets();
  void DisposeOther(void* sender);
  bool Current(void* sender) const;
  bool WaitedFor(void* sender);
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
  // The queued FLAPs as one data POST (header, record head, FLAPs); empty when
  // nothing is queued. Counts the POST.
  std::string TakeQueuedPost();
  void PostRestBeforeClose();
  // Posts `post` on a connection of its own that closes once it has sent it.
  void PostFarewell(std::string post, const std::string& host, std::uint16_t port);
  // Any event of FarewellWait: the POST it carried is answered or lost, so what
  // waited for it goes.
  void FarewellWaitEnded();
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
  // Carries what was queued at a disconnect through the tunnel; see
  // PostRestBeforeClose.
  SocketPtr<THTTPSocket> FarewellSock;
  // The posting connection of a disconnect whose POST was still unanswered, and
  // what follows that answer, to where.
  SocketPtr<THTTPSocket> FarewellWait;
  std::string FarewellPost;
  std::string FarewellHost;
  std::uint16_t FarewellPort = 0;
  bool SendReady = false;
  bool PostOut = false;  // a POST on SendSock waits for its answer
  TNetBuffer OutQueue;
  std::string SessionId;
  std::string DataHost;
  std::uint16_t DataPort = 0;
  std::uint16_t PostSeq = 0;
  bool LoginPending = false;

  // Bumped whenever the sockets are dropped or replaced, so that a loop over
  // received bytes, or a second event, stops when a handler it called reconnected
  // or disconnected.
  std::uint64_t Generation = 0;
  // Expires with the object, for loops whose handler may destroy it.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

template <class Call>
bool TICQNet::Raise(const Watch& watch, Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    ReportHandlerFailure(this, watch, e.what());
  } catch (...) {
    ReportHandlerFailure(this, watch, "unknown exception");
  }
  return watch.Holds();
}

}  // namespace icq
