#pragma once
// A manager that accepted a file from a raw peer, on a manual clock of the
// test's, with what it raised written down as short lines ("init",
// "start <name> <size>", "data <length>[ last]", "aborted"). Its owner answers
// every file start with a file init 2 at once. Header only: it needs the
// direct-connection library, which the support library does not link.
//
// Threading: the main thread; the raw sender's scripts run off it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/direct/dc_recv_file.h"
#include "support/direct_side.h"
#include "support/peer_file_wire.h"

namespace pelnor::testing {

struct FileReceiver {
  static constexpr std::uint32_t kOwn = 1001;
  static constexpr std::uint32_t kRaw = 5005;
  static constexpr std::uint32_t kOwnCookie = 0xA1B2C3D4;
  static constexpr std::uint32_t kRawCookie = 0x0BADCAFE;
  static constexpr std::uint16_t kRawPort = 4321;
  static constexpr std::uint32_t kStart = 1000000;
  static constexpr std::uint32_t kBoundMs = 5000;

  FileReceiver() : side(kOwn, clock) {
    side.M->HandshakeTimeout = std::chrono::milliseconds(kBoundMs);
    side.M->SetOwnCookie(kOwnCookie);
    side.M->AddUser(kRaw, kRawCookie, kRawPort, kLoopback, kLoopback);
    icq::TicqDCM& m = *side.M;
    m.OnFTInit = [this](void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        const std::string&) { Events.push_back("init"); };
    m.OnFTStart = [this](void*, const icq::TFTStartRec& start, const std::string& name,
                         std::uint32_t size, std::uint32_t) {
      Events.push_back("start " + name + " " + std::to_string(size));
      const auto* session =
          dynamic_cast<const icq::TicqDCRecvFile*>(side.M->GetUser(kRaw)->RecvFileSession);
      RawName = session != nullptr ? session->RequestRec.RawFileName : "";
      side.M->SendDataFile(start.UIN, Body(FileInit2Body()));
    };
    m.OnFTFileData = [this](void*, std::uint32_t, const void*, std::uint32_t length, bool last) {
      Events.push_back("data " + std::to_string(length) + (last ? " last" : ""));
    };
    m.OnFTAborted = [this](void*, std::uint32_t) { Events.push_back("aborted"); };
    Accept();
  }

  // Accepts an offer from the raw peer (again): Port is where it listens.
  void Accept() {
    icq::TFTRequestRec request;
    request.UIN = kRaw;
    EXPECT_TRUE(side.M->AddFileUser(kRaw, Port, &request));
  }

  // The init of the raw sender connecting to us, presenting `cookie`.
  static PeerInitFields SenderInit(std::uint32_t cookie = kRawCookie) {
    PeerInitFields init;
    init.TargetUIN = kOwn;
    init.SenderUIN = kRaw;
    init.Port = init.PortAgain = kRawPort;
    init.Cookie = cookie;
    return init;
  }
  // The raw sender's init, then our ack and init read. Runs off the main thread.
  static bool Handshake(WirePeer& raw, std::uint32_t cookie = kRawCookie) {
    return raw.Write(PeerFrame(PeerInitBody(SenderInit(cookie)))) && raw.ReadFrame() &&
           raw.ReadFrame();
  }
  // The handshake, a one-file announcement of `size` bytes named `name`, and
  // our owner's file init 2. Runs off the main thread.
  static bool UpToData(WirePeer& raw, std::uint32_t size, const std::string& name = "f.bin",
                       std::uint32_t cookie = kRawCookie) {
    return RawSenderUpToData(raw, SenderInit(cookie), name, size) == FileInit2Body();
  }

  // Moves the clock past the bound from now and lets the manager look.
  void Expire() {
    clock.SetTickMs(clock.TickMs() + kBoundMs + 1);
    side.M->OnIdleTimer();
  }

  icq::ManualClock clock{kStart};
  DirectSide side;
  std::uint16_t Port = 0;
  std::vector<std::string> Events;
  std::string RawName;  // the last file start's name as the sender wrote it
};

}  // namespace pelnor::testing
