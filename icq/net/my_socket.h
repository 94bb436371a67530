#pragma once
// TMySocket: the owner-side wrapper around one TEventSocket used by direct
// connections. It has no proxy support: the proxy setters only store values
// that Connect then overwrites. What a session uses of it is virtual, so that a
// test can stand in a socket that has no connection behind it.

#include <cstdint>
#include <string>

#include "icq/codec/proxy_type.h"
#include "icq/net/custom_socket.h"
#include "icq/net/net_events.h"

namespace icq {

class TMySocket {
 public:
  TMySocket();
  TMySocket(const TMySocket&) = delete;
  TMySocket& operator=(const TMySocket&) = delete;
  virtual ~TMySocket() = default;

  // Connects to Host:Port unless connected. A wrapper whose previous connection
  // has ended gets a fresh inner socket.
  virtual void Connect();
  virtual void Disconnect();
  virtual void SendData(const void* data, std::size_t length);
  // As TCustomSocket's: what is queued and not yet sent (any thread), and the
  // low-water mark for OnDataSent, which a new inner socket takes over.
  virtual std::size_t QueuedBytes() const { return Socket->QueuedBytes(); }
  // As TCustomSocket's: what the peer has not acknowledged yet, queue included.
  virtual std::size_t UnackedBytes() const { return Socket->UnackedBytes(); }
  void SetSendLowWater(std::size_t bytes);
  std::size_t GetSendLowWater() const { return SendLowWater; }

  // Takes over an accepted connection and starts at once.
  void SetClientSocket(int handle);
  int GetClientSocket() const;

  void SetProxyType(TProxyType) {}
  TProxyType GetProxyType() const { return P_NONE; }
  void SetProxyHost(const std::string& v) { Socket->ProxyHost = v; }
  std::string GetProxyHost() const { return Socket->ProxyHost; }
  void SetProxyPort(std::uint16_t v) { Socket->ProxyPort = v; }
  std::uint16_t GetProxyPort() const { return Socket->ProxyPort; }
  void SetProxyUser(const std::string& v) { Socket->ProxyUser = v; }
  std::string GetProxyUser() const { return Socket->ProxyUser; }
  void SetProxyPass(const std::string& v) { Socket->ProxyPass = v; }
  std::string GetProxyPass() const { return Socket->ProxyPass; }
  void SetProxyAuth(bool v) { Socket->ProxyAuth = v; }
  bool GetProxyAuth() const { return Socket->ProxyAuth; }
  void SetProxyRslv(bool v) { Socket->ProxyRslv = v; }
  bool GetProxyRslv() const { return Socket->ProxyRslv; }

  virtual bool Connected() const { return Socket->Connected(); }

  std::string Host;
  std::uint16_t Port = 0;

  TNotifyEvent OnConnectError;
  TNotifyEvent OnDisconnect;
  TOnAdvPktParse OnPktParseA;  // for the owner's use; the wrapper never raises it
  TOnError OnError;
  TOnRecv OnReceiveProc;
  TNotifyEvent OnConnectProc;
  TNotifyEvent OnDataSent;

 private:
  void NewSocket();

  SocketPtr<TEventSocket> Socket;
  int ClientSocket = -1;
  bool Used = false;
  std::size_t SendLowWater = 0;
};

}  // namespace icq
