#pragma once
// Records the events of a TICQNet, in order, as short texts.

#include <string>
#include <vector>

#include "icq/net/icq_net.h"
#include "support/event_loop.h"

namespace pelnor::testing {

struct NetRecorder {
  std::vector<std::string> events;
  std::vector<std::string> packets;  // channel, sequence and data of each FLAP
  std::string errorText;
  std::string dumpIn, dumpOut;
  icq::TErrorType connectErrorKind = icq::ERR_WARNING;
  std::string connectErrorReason;
  std::vector<icq::TDisconnectCause> causes;  // one per disconnect event

  void Attach(icq::TFlapConnection& net) {
    net.OnError = [this](void*, icq::TErrorType type, const std::string& text) {
      events.push_back("error " + std::to_string(type));
      errorText = text;
    };
    net.OnConnectError = [this](void*, icq::TErrorType kind, const std::string& reason) {
      events.push_back("connect-error");
      connectErrorKind = kind;
      connectErrorReason = reason;
    };
    net.OnDisconnect = [this](void*, icq::TDisconnectCause cause) {
      events.push_back("disconnect");
      causes.push_back(cause);
    };
    net.OnZUVEzadetThreadException = [this](void*, const std::string& text) {
      events.push_back("exception " + text);
    };
    net.OnHandlePkt = [this](const icq::TFlapHdr& h, const std::uint8_t* data) {
      events.push_back("packet");
      packets.push_back(std::to_string(h.Channel) + "/" + std::to_string(h.Sequence) + "/" +
                        std::string(reinterpret_cast<const char*>(data), h.Length));
    };
    net.OnPktParse = [this](void*, const std::string&, std::uint16_t, const std::uint8_t* data,
                            std::uint32_t length, bool incoming) {
      (incoming ? dumpIn : dumpOut).append(reinterpret_cast<const char*>(data), length);
    };
  }

  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  bool WaitFor(const std::string& event) {
    return WaitUntil([&] { return Has(event); });
  }
  bool WaitPackets(std::size_t n) {
    return WaitUntil([&] { return packets.size() >= n; });
  }
};

}  // namespace pelnor::testing
