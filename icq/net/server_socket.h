#pragma once
// Listening sockets. TTCPServer listens on a port and accepts on a worker thread
// of its own; every event reaches the owner on the main thread, the worker
// waiting meanwhile. TSrvSocket is the owner-side wrapper that turns each
// accepted connection into a started TMySocket. FindBindPort picks a free port
// of the process-wide range (icq/codec/port_range.h); GetLocalIP gives the
// address that peers should connect to.
//
// Threads: create, start, stop and destroy listeners on the main thread (a
// QCoreApplication must exist). Handlers may stop, restart or destroy the
// listener that raised them; nothing further of that run reaches them then.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "icq/codec/errors.h"
#include "icq/net/my_socket.h"
#include "icq/net/net_events.h"

namespace icq {

// An accepted connection's handle, which the handler then owns (and closes).
using TOnSrvSockConnected = std::function<void(void* Sender, int Socket)>;
// A started socket on an accepted connection, which the handler then owns.
using TOnClientConnected = std::function<void(void* Sender, std::unique_ptr<TMySocket> Socket)>;

class TTCPServer {
 public:
  TTCPServer() = default;
  TTCPServer(const TTCPServer&) = delete;
  TTCPServer& operator=(const TTCPServer&) = delete;
  // Stops as FreeSocket does.
  virtual ~TTCPServer();

  // Listens on all local addresses at ListenPort (backlog 5) and starts the
  // accept loop; a run under way is stopped first. False when that fails: then
  // DoError has already run (OnError with ERR_SOCKET) before Start returns, with
  // text 22 "Could not bind server" when the port cannot be had (ListenPort 0
  // included: it means no port), 23 when listening fails, and 14 when no
  // socket, wake-up or thread can be had. The handler may destroy the object.
  bool Start();
  // Stops listening: the port is free again and no event follows once it
  // returns. Called from inside this server's own handler, the worker ends
  // right after the handler returns. Harmless when not running.
  void FreeSocket();
  bool Running() const { return state_ != nullptr; }

  std::uint16_t ListenPort = 0;
  // Main thread; valid while the events below run.
  int AcceptedSock = -1;
  std::uint16_t LastErrCode = 0;
  std::string LastErrMsg;
  TICQLangType ErrorLang = LANG_EN;

  // Sender: this object. A failure to accept (text 21 "Could not accept
  // incoming client") ends the accept loop; stopping it raises nothing.
  TOnError OnError;
  // Without a handler an accepted connection is closed at once.
  TOnSrvSockConnected OnClientConnected;

 protected:
  // Main thread. The default closes the listener, then raises OnError.
  virtual void DoError();
  // Main thread. The default hands AcceptedSock to OnClientConnected.
  virtual void DoClientConnected();

 private:
  struct State;
  void Fail(std::uint32_t errorNumber, int posixError);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

// The listener TSrvSocket owns; it adds nothing.
class TServerSocket : public TTCPServer {};

class TSrvSocket {
 public:
  TSrvSocket();
  TSrvSocket(const TSrvSocket&) = delete;
  TSrvSocket& operator=(const TSrvSocket&) = delete;
  // Stops the listener; see TTCPServer::FreeSocket.
  ~TSrvSocket();

  // Listens at `port`; the result is also GetActive(). A failure raises OnError
  // before it returns (see TTCPServer::Start).
  bool StartServer(std::uint16_t port);
  void StopServer();
  void SetPort(std::uint16_t port);
  std::uint16_t GetPort() const;
  // The result of the last start; false after a stop or once accepting failed.
  bool GetActive() const { return Active; }

  // Language of the error texts, handed to the listener at each start.
  TICQLangType ErrorLang = LANG_EN;

  // Main thread, for each accepted connection, with this object as sender. The
  // socket is already started: its OnConnectProc comes once the handler has
  // returned. Without a handler the connection is closed at once.
  TOnClientConnected OnClientConnected;
  // Main thread; sender: the listener (TServerSocket) owned by this object.
  TOnError OnError;

 private:
  std::unique_ptr<TServerSocket> Server;
  bool Active = false;
};

// A port of the range gPortRange.First..Last (ascending) that can be bound on
// all local addresses at this moment, or 0 when none (a reversed range
// included). Nothing keeps the port reserved afterwards. Any thread.
std::uint16_t FindBindPort();

// The IPv4 address that peers should connect to, in network byte order: the
// local address of the client's server connection when one has been made, else
// the last non-loopback address the host name resolves to, else the last one it
// resolves to; all ones (0xFFFFFFFF) when the lookup fails. Any thread.
std::uint32_t GetLocalIP();

// Records the local address of a connected socket (the client's server
// connection) for GetLocalIP; -1 forgets it. Any thread.
void NoteServerConnection(int socketHandle);

namespace detail {
// GetLocalIP's choice among a host name's addresses (network byte order).
std::uint32_t PickPeerAddress(const std::vector<std::uint32_t>& addresses);
}  // namespace detail

}  // namespace icq
