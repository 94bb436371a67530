#pragma once
// How the client reaches the service. The order is fixed: settings files store
// the index, and the packets announce a direct-connection type derived from it.

namespace icq {

enum TProxyType {
  P_NONE,
  P_SOCKS4,
  P_SOCKS5,
  P_HTTPS,  // HTTP CONNECT proxy
  P_HTTP,   // HTTP tunnel through an HTTP proxy
};

}  // namespace icq
