#pragma once
// Managers on real loopback sockets for the direct-connection tests, each with
// what it raised written down, and counters of what a test may leave behind.
//
// Threading: the main thread, whose event loop the waits run.

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/direct/base_dc.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/custom_socket.h"
#include "support/event_loop.h"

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

// Runs `script` on a thread of its own while the main thread's event loop runs.
inline bool RunScript(const std::function<void()>& script) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    script();
    done = true;
  });
  const bool finished = WaitUntil([&] { return done.load(); });
  thread.join();  // a script's reads are bounded, so this ends
  return finished;
}

inline int CountEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// What a test may leave behind: threads, descriptors, socket workers, sessions.
struct Footprint {
  int Threads = CountEntries("/proc/self/task");
  int Descriptors = CountEntries("/proc/self/fd");
  int SocketThreads = icq::SocketThreadCount();
  int Sessions = icq::TicqBaseDC::LiveCount();

  bool operator==(const Footprint&) const = default;
};

}  // namespace pelnor::testing
