/*
 * Forwards each event of an inner TEventSocket to the wrapper's own handlers, with the wrapper as
 * sender. Each inner socket is started only once. NewSocket builds and wires a new one, and
 * Connect and SetClientSocket call it first when Used shows that the current one has already been
 * started.
 */
#include "icq/net/my_socket.h"

namespace icq {

TMySocket::TMySocket() {
  NewSocket();
}

void TMySocket::NewSocket() {
  auto socket = MakeSocket<TEventSocket>();
  socket->_OnConnect = [this](void*) {
    if (OnConnectProc) OnConnectProc(this);
  };
  socket->_OnConnectError = [this](void*) {
    if (OnConnectError) OnConnectError(this);
  };
  socket->_OnError = [this](void*, TErrorType type, const std::string& text) {
    if (OnError) OnError(this, type, text);
  };
  socket->_OnDataSent = [this](void*) {
    if (OnDataSent) OnDataSent(this);
  };
  socket->_OnReceive = [this](void*, const std::uint8_t* data, std::uint32_t length) {
    if (OnReceiveProc) OnReceiveProc(this, ClientSocket, data, length);
  };
  TEventSocket* raw = socket.get();
  socket->_OnDisconnect = [this, raw](void*) {
    if (OnDisconnect) OnDisconnect(this);
    // The handler may have replaced the inner socket or freed the wrapper; the
    // socket that disconnected lives on until its thread ends, so close it
    // through its own pointer.
    raw->FreeSocket();
  };
  // A fresh inner socket takes over the low-water mark that was set earlier on the wrapper.
  socket->SetSendLowWater(SendLowWater);
  Socket = std::move(socket);
  Used = false;
}

void TMySocket::SetSendLowWater(std::size_t bytes) {
  SendLowWater = bytes;
  Socket->SetSendLowWater(bytes);
}

void TMySocket::Connect() {
  if (Connected()) return;
  if (Used) NewSocket();
  Used = true;
  Socket->Host = Host;
  Socket->Port = Port;
  // The proxy fields are set to the target itself and PassThrough is turned on, so the connection
  // goes straight to Host:Port with no proxy handshake.
  Socket->ProxyHost = Host;
  Socket->ProxyPort = Port;
  Socket->PassThrough = true;
  Socket->Connect();
}

void TMySocket::Disconnect() {
  if (Connected()) Socket->FreeSocket();
}

void TMySocket::SendData(const void* data, std::size_t length) {
  Socket->SendData(data, length);
}

void TMySocket::SetClientSocket(int handle) {
  if (Used) NewSocket();
  Used = true;
  ClientSocket = handle;
  Socket->PassThrough = true;
  Socket->StartWork(handle);
}

int TMySocket::GetClientSocket() const {
  // A value of -1 means no accepted handle was taken over, so the inner socket's own handle is
  // reported instead.
  return ClientSocket != -1 ? ClientSocket : Socket->Sock();
}

}  // namespace icq
