#pragma once
// TFlapConnection: what the client's protocol logic sees of a server connection.
// Settings in, whole FLAPs and connection events out, FLAPs sent. TICQNet is the
// real one on sockets; tests put a scripted one in its place, so the client's
// logic runs without a network.
//
// Threading: everything here runs on the main thread, handlers included. Handlers
// may call Connect, Disconnect or destroy the connection; an implementation
// raises nothing further of the replaced or destroyed connection afterwards.

#include <cstdint>
#include <functional>
#include <string>

#include "icq/codec/errors.h"
#include "icq/codec/http_packets.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"
#include "icq/net/net_events.h"

namespace icq {

// One whole FLAP: its header in host order and its data (valid during the call).
using TOnHandlePkt = std::function<void(const TFlapHdr& Flap, const std::uint8_t* Data)>;

// Why a connection could not be made, or failed at the socket: the kind and the
// text of the failure (socket, proxy refusal or bad credentials, time-out,
// resource exhaustion).
using TOnConnectError =
    std::function<void(void* Sender, TErrorType Kind, const std::string& Reason)>;

// Who ended a connection that had been made.
enum class TDisconnectCause {
  Owner,    // the owner's own Disconnect
  Peer,     // the peer closed it in order
  Failure,  // a protocol error, or the connection's worker failed
};
using TOnDisconnect = std::function<void(void* Sender, TDisconnectCause Cause)>;

class TFlapConnection {
 public:
  TFlapConnection() = default;
  TFlapConnection(const TFlapConnection&) = delete;
  TFlapConnection& operator=(const TFlapConnection&) = delete;
  virtual ~TFlapConnection() = default;

  // (Re)starts the connection with the settings below; the outcome arrives as an
  // event after Connect has returned, never from inside it.
  virtual void Connect() = 0;
  // Queues one complete FLAP; does nothing without a live connection.
  virtual void SendData(const void* buffer, std::size_t length) = 0;
  // Closes; what is queued still goes out, within a short bounded time, after the
  // call has returned. Raises OnDisconnect with TDisconnectCause::Owner before it
  // returns when there was a connection (one being made counts); nothing without.
  virtual void Disconnect() = 0;
  // Closes without sending what is queued and without an event.
  virtual void FreeSockets() = 0;
  // True while a connection is being made or is up and not known to be dead.
  virtual bool IsAlive() const = 0;

  std::string ICQServer = "login.icq.com";
  std::uint16_t ICQPort = 5190;
  std::string ICQServerViaHTTP{kHttpGatewayHost};
  std::uint16_t ICQPortViaHTTP = 80;
  TProxyType ProxyType = P_NONE;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  std::string ProxyUserID;
  std::string ProxyPass;
  bool ProxyAuth = false;
  bool ProxyResolve = false;
  TICQLangType ErrorLanguage = LANG_EN;

  // Errors that do not end the connection by themselves, and those that precede
  // OnConnectError or OnDisconnect.
  TOnError OnError;
  TOnHandlePkt OnHandlePkt;
  TOnDisconnect OnDisconnect;
  TOnConnectError OnConnectError;
  TOnPktParseAdv OnPktParse;
  // A socket's worker died of an exception; raised on the main thread like the
  // rest, and followed by OnDisconnect (TDisconnectCause::Failure).
  TOnSocketThreadException OnZUVEzadetThreadException;
};

}  // namespace icq
