#pragma once
// A scripted server connection for client tests: records every FLAP the client
// sends and lets the test play the server (FLAPs and SNACs in, connect errors,
// disconnects). No sockets, no threads; everything runs on the calling thread.
//
// Like the real connection it raises nothing from inside Connect, raises
// OnDisconnect(Owner) from Disconnect after "flushing" when it was connected,
// and raises nothing more of a connection that a handler reconnected or
// destroyed. An Inject* call
// returns false when a handler destroyed the connection (the test must not touch
// it afterwards).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icq/net/flap_connection.h"
#include "support/hex.h"

namespace pelnor::testing {

using Bytes = std::vector<std::uint8_t>;

// HexOf and Unhex (support/hex.h) on Bytes.
Bytes HexBytes(std::string_view hex);
std::string HexOf(const Bytes& bytes);
// Bytes of a text, for building packets by hand.
Bytes TextBytes(std::string_view text);
// Concatenation, for building packets piece by piece.
Bytes Cat(std::initializer_list<Bytes> parts);
// Big-endian length prefixes and TLVs, for building server packets by hand.
Bytes Be16(std::uint16_t value);
Bytes Be32(std::uint32_t value);
Bytes Tlv(std::uint16_t type, const Bytes& value);
Bytes LStr(std::string_view text);  // one length byte, then the text

// One FLAP the client sent.
struct SentFlap {
  std::uint8_t Channel = 0;
  std::uint16_t Sequence = 0;
  Bytes Data;  // everything after the 6-byte FLAP header

  bool IsSnac(std::uint16_t family, std::uint16_t subtype) const;
  std::uint16_t Family() const;
  std::uint16_t Subtype() const;
  // The SNAC body (after the 10-byte SNAC header); empty for a short FLAP.
  Bytes Body() const;
  std::string Hex() const { return HexOf(Data); }
  std::string BodyHex() const { return HexOf(Body()); }
  // "ch1", "ch4", "01/17", ... for readable failure messages.
  std::string Name() const;
};

class FakeFlapConnection : public icq::TFlapConnection {
 public:
  FakeFlapConnection() = default;
  ~FakeFlapConnection() override;

  void Connect() override;
  void SendData(const void* buffer, std::size_t length) override;
  void Disconnect() override;
  void FreeSockets() override;
  bool IsAlive() const override { return Connected; }

  // ---- The server's side ----
  bool InjectFlap(std::uint8_t channel, const Bytes& data);
  bool InjectSnac(std::uint16_t family, std::uint16_t subtype, const Bytes& body,
                  std::uint16_t flags = 0, std::uint32_t requestId = 0);
  // The server's hello on channel 1 (00 00 00 01).
  bool InjectHello();
  bool InjectError(icq::TErrorType kind, const std::string& text);
  bool InjectConnectError(icq::TErrorType kind = icq::ERR_SOCKET,
                          const std::string& reason = "Connection refused");
  bool InjectDisconnect(icq::TDisconnectCause cause = icq::TDisconnectCause::Peer);

  // The next Disconnect finds the peer gone: it raises OnError with this text (if
  // not empty) and OnDisconnect(Failure) instead of OnDisconnect(Owner), and what
  // was queued is lost.
  void PeerClosesBeforeGoodbye(const std::string& errorText = "");

  // ---- What happened ----
  std::vector<SentFlap> Sent;        // in order, across reconnects
  std::vector<SentFlap> TakeSent();  // returns Sent and empties it
  int ConnectCount = 0;
  int DisconnectCount = 0;
  int FreeCount = 0;
  int DroppedSends = 0;  // SendData without a live connection
  bool Connected = false;
  std::string ConnectedHost;  // of the last Connect
  std::uint16_t ConnectedPort = 0;
  std::vector<std::string> Hosts;  // "host:port" of every Connect, in order

  std::weak_ptr<bool> Token() const { return Alive; }

 private:
  bool Deliver(std::uint8_t channel, const Bytes& data);

  std::uint16_t ServerSeq = 0x1000;
  std::optional<std::string> PeerGone;
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

}  // namespace pelnor::testing
