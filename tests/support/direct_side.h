#pragma once
// A direct-connection manager on real loopback sockets for tests, with what it
// raised written down. Header only: it needs the direct-connection library,
// which the support library does not link.
//
// Threading: the main thread, whose event loop the waits run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/direct/direct_manager.h"

namespace pelnor::testing {

inline constexpr std::uint32_t kLoopback = 0x7F000001;

// One manager and what it raised.
struct DirectSide {
  explicit DirectSide(std::uint32_t uin, const icq::Clock& clock = icq::SystemClock())
      : Uin(uin), M(std::make_unique<icq::TicqDCM>(uin, clock)) {
    // Both waits end as soon as they can; generous bounds keep loaded machines
    // (sanitizer builds) from failing a handshake that is merely slow.
    M->ConnectWait = std::chrono::seconds(5);
    M->HandshakeWait = std::chrono::seconds(10);
    M->SetOwnCookie(0x5A000000u ^ uin);  // each side its own
    M->OnError = [this](void*, icq::TErrorType, const std::string& text) {
      Errors.push_back(text);
    };
    M->OnHandle = [this](void*, std::uint32_t from, icq::TRawPkt& packet, std::uint32_t length) {
      Handled.push_back(
          {from, std::string(reinterpret_cast<const char*>(packet.Bytes.data()), packet.DataLen),
           length});
    };
  }

  struct Packet {
    std::uint32_t From;
    std::string Bytes;     // the frame, length field first (8192 bytes at most)
    std::uint32_t Length;  // as far as the session read it
  };

  bool Established(std::uint32_t peer) const {
    const icq::TDirectUser* user = M ? M->GetUser(peer) : nullptr;
    return user != nullptr && user->Established;
  }

  std::uint32_t Uin;
  std::unique_ptr<icq::TicqDCM> M;
  std::vector<std::string> Errors;
  std::vector<Packet> Handled;
};

// Offers `peer` one file of `size` bytes, `path` on this side and `name` as the
// peer reads it, and starts the send towards `port`.
inline void OfferOneFile(DirectSide& side, std::uint32_t peer, const std::string& path,
                         const std::string& name, std::uint32_t size, std::uint16_t port) {
  icq::TSendFileRec rec;
  rec.UIN = peer;
  rec.Files = {path};
  rec.FileCount = 1;
  rec.FileName = name;
  rec.FileSize = rec.TotalSize = size;
  side.M->SetFileRecord(peer, rec);
  std::uint16_t seq = 1;
  side.M->AddSendFileUser(peer, port, seq);
}

// Each side knows the other at 127.0.0.1 with the other's own cookie, as the
// service announces them.
inline void Introduce(DirectSide& a, DirectSide& b) {
  a.M->AddUser(b.Uin, b.M->MyInfo().Cookie, b.M->ListenPort(), kLoopback, kLoopback);
  b.M->AddUser(a.Uin, a.M->MyInfo().Cookie, a.M->ListenPort(), kLoopback, kLoopback);
}

// A packet body for SendData.
inline icq::TRawPkt Body(const std::string& bytes) {
  icq::TRawPkt packet;
  icq::PktLoad(packet, bytes.data(), bytes.size());
  packet.Pos = static_cast<std::uint16_t>(bytes.size());
  return packet;
}

}  // namespace pelnor::testing
