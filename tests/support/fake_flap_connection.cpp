/*
 * Implements the scripted FLAP connection and the byte helpers tests use to build server packets.
 * SendData checks the client's FLAP framing, shows the raw frame to OnPktParse and records it as a
 * SentFlap. Deliver, behind every Inject call, wraps the data in a FLAP with the server's own
 * sequence number and calls OnPktParse, then OnHandlePkt. Each handler is copied before it is
 * called and guarded by a weak pointer to `Alive`. If a handler destroys the connection, the code
 * touches no member afterwards and the Inject call returns false.
 */
#include "support/fake_flap_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pelnor::testing {

Bytes HexBytes(std::string_view hex) {
  const std::string bytes = Unhex(hex);
  return Bytes(bytes.begin(), bytes.end());
}

std::string HexOf(const Bytes& bytes) {
  return HexOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Be16(std::uint16_t value) {
  // Big-endian: 0x1234 becomes {0x12, 0x34}.
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes Be32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes Tlv(std::uint16_t type, const Bytes& value) {
  // The length field is the value's size cut to 16 bits.
  return Cat({Be16(type), Be16(static_cast<std::uint16_t>(value.size())), value});
}

Bytes LStr(std::string_view text) {
  // Built in one go: GCC 12 misjudges the bounds of a copy behind a first byte.
  std::string framed(1, static_cast<char>(text.size()));
  framed.append(text);
  return Bytes(framed.begin(), framed.end());
}

bool SentFlap::IsSnac(std::uint16_t family, std::uint16_t subtype) const {
  // Channel 2 carries SNACs; the 10-byte SNAC header is family (2), subtype (2), flags (2),
  // request id (4), as InjectSnac lays it out.
  return Channel == 2 && Data.size() >= 10 && Family() == family && Subtype() == subtype;
}

std::uint16_t SentFlap::Family() const {
  return Data.size() >= 2 ? static_cast<std::uint16_t>(Data[0] << 8 | Data[1]) : 0;
}

std::uint16_t SentFlap::Subtype() const {
  return Data.size() >= 4 ? static_cast<std::uint16_t>(Data[2] << 8 | Data[3]) : 0;
}

Bytes SentFlap::Body() const {
  if (Data.size() <= 10) return {};
  return Bytes(Data.begin() + 10, Data.end());
}

std::string SentFlap::Name() const {
  if (Channel != 2) return "ch" + std::to_string(Channel);
  char name[16];
  // Family 0x01 and subtype 0x17 give "01/17".
  std::snprintf(name, sizeof name, "%02x/%02x", Family(), Subtype());
  return name;
}

FakeFlapConnection::~FakeFlapConnection() = default;

void FakeFlapConnection::Connect() {
  ++ConnectCount;
  Connected = true;
  // A new connect drops a pending PeerClosesBeforeGoodbye.
  PeerGone.reset();
  ConnectedHost = ICQServer;
  ConnectedPort = ICQPort;
  Hosts.push_back(ICQServer + ":" + std::to_string(ICQPort));
}

void FakeFlapConnection::SendData(const void* buffer, std::size_t length) {
  if (!Connected) {
    // Sends while down are only counted, never recorded in Sent.
    ++DroppedSends;
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // The 6-byte header is 0x2A, channel, 16-bit sequence, 16-bit data length. A 10-byte frame must
  // declare 4.
  if (length < 6 || bytes[0] != 0x2A) {
    ADD_FAILURE() << "the client sent something that is not a FLAP (" << length << " bytes)";
    return;
  }
  const std::size_t declared = static_cast<std::size_t>(bytes[4] << 8 | bytes[5]);
  if (declared != length - 6) {
    ADD_FAILURE() << "FLAP length field " << declared << " but " << length - 6
                  << " data bytes were sent";
  }
  if (OnPktParse) {
    auto token = std::weak_ptr<bool>(Alive);
    OnPktParse(this, ICQServer, ICQPort, bytes, static_cast<std::uint32_t>(length), false);
    // The handler destroyed this connection, so Sent is no longer there to record into.
    if (token.expired()) return;
  }
  SentFlap flap;
  flap.Channel = bytes[1];
  flap.Sequence = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  flap.Data.assign(bytes + 6, bytes + length);
  Sent.push_back(std::move(flap));
}

void FakeFlapConnection::Disconnect() {
  ++DisconnectCount;
  const bool wasConnected = Connected;
  // Connected is cleared before any handler runs, and the swap uses up the peer-gone state so it
  // applies to one Disconnect only.
  Connected = false;
  std::optional<std::string> gone;
  gone.swap(PeerGone);
  if (gone && wasConnected) {
    auto token = std::weak_ptr<bool>(Alive);
    if (!gone->empty() && OnError) {
      // A copy keeps the running function alive even if the handler reassigns OnError.
      auto handler = OnError;
      handler(this, icq::ERR_SOCKET, *gone);
      // If OnError reconnected or destroyed the connection, no OnDisconnect(Failure) follows.
      if (token.expired() || Connected) return;
    }
    if (OnDisconnect) {
      auto handler = OnDisconnect;
      handler(this, icq::TDisconnectCause::Failure);
    }
    return;
  }
  if (wasConnected && OnDisconnect) {
    auto handler = OnDisconnect;
    handler(this, icq::TDisconnectCause::Owner);
  }
}

void FakeFlapConnection::FreeSockets() {
  ++FreeCount;
  // Marks the connection down without raising any event.
  Connected = false;
}

void FakeFlapConnection::PeerClosesBeforeGoodbye(const std::string& errorText) {
  PeerGone = errorText;
}

std::vector<SentFlap> FakeFlapConnection::TakeSent() {
  std::vector<SentFlap> out;
  out.swap(Sent);
  return out;
}

bool FakeFlapConnection::Deliver(std::uint8_t channel, const Bytes& data) {
  if (!Connected) {
    ADD_FAILURE() << "a packet injected into a connection that is not up";
    // True because the connection still exists; only the test is failed.
    return true;
  }
  if (data.size() > 8192) {
    ADD_FAILURE() << "a FLAP longer than the protocol allows";
    return true;
  }
  icq::TFlapHdr header;
  header.Channel = channel;
  // Starts at 0x1000 and grows by one for each delivered FLAP, wrapping at 16 bits.
  header.Sequence = ServerSeq++;
  header.Length = static_cast<std::uint16_t>(data.size());
  auto token = std::weak_ptr<bool>(Alive);
  if (OnPktParse) {
    // OnPktParse sees the whole incoming frame, header included, flagged as received.
    Bytes whole = Cat({Bytes{0x2A, channel}, Be16(header.Sequence), Be16(header.Length), data});
    auto handler = OnPktParse;
    handler(this, ICQServer, ICQPort, whole.data(), static_cast<std::uint32_t>(whole.size()), true);
    if (token.expired()) return false;
  }
  if (OnHandlePkt) {
    // A copy the handler may not keep, as with the real connection's buffer.
    Bytes copy = data;
    auto handler = OnHandlePkt;
    handler(header, copy.data());
  }
  // False when a handler destroyed the connection.
  return !token.expired();
}

bool FakeFlapConnection::InjectFlap(std::uint8_t channel, const Bytes& data) {
  return Deliver(channel, data);
}

bool FakeFlapConnection::InjectSnac(std::uint16_t family, std::uint16_t subtype, const Bytes& body,
                                    std::uint16_t flags, std::uint32_t requestId) {
  return Deliver(2, Cat({Be16(family), Be16(subtype), Be16(flags), Be32(requestId), body}));
}

bool FakeFlapConnection::InjectHello() {
  return Deliver(1, {0, 0, 0, 1});
}

bool FakeFlapConnection::InjectError(icq::TErrorType kind, const std::string& text) {
  // Without a handler nothing happens and the connection lives on.
  if (!OnError) return true;
  auto token = std::weak_ptr<bool>(Alive);
  auto handler = OnError;
  handler(this, kind, text);
  return !token.expired();
}

bool FakeFlapConnection::InjectConnectError(icq::TErrorType kind, const std::string& reason) {
  // Cleared before the handler runs, so a handler that reconnects leaves it set.
  Connected = false;
  if (!OnConnectError) return true;
  auto token = std::weak_ptr<bool>(Alive);
  auto handler = OnConnectError;
  handler(this, kind, reason);
  return !token.expired();
}

bool FakeFlapConnection::InjectDisconnect(icq::TDisconnectCause cause) {
  Connected = false;
  if (!OnDisconnect) return true;
  auto token = std::weak_ptr<bool>(Alive);
  auto handler = OnDisconnect;
  handler(this, cause);
  return !token.expired();
}

}  // namespace pelnor::testing
