#pragma once
// A TICQClient on scripted connections for the fuzz targets: it is brought into
// a session stage with well-formed server packets, then fed what the fuzzer
// makes. What it sends is checked (every packet a whole FLAP of the length its
// header states) and dropped, never sent; every event handler is assigned and
// reads what it is given. A broken outgoing packet aborts, so the fuzzer keeps it.
//
// Threading: the thread of the Qt application object that EnsureApplication()
// makes, which must be the one calling everything here.

#include <cstdint>
#include <memory>
#include <string_view>

#include "icq/client/icq_client.h"
#include "support/fake_flap_connection.h"

namespace pelnor::fuzz {

// Once per process, before the first client: the application object the client's
// watchdog timer needs.
void EnsureApplication();

enum class ClientStage : std::uint8_t {
  BeforeLogin,  // Login called, the login server connected but not yet heard
  LoginServer,  // identification sent, the login server's reply awaited
  Messaging,    // on the messaging server, the cookie sent, the session being set up
  LoggedIn,     // online
  kCount,
};

class FuzzClient {
 public:
  // `secureLogin`: the MD5 login instead of the roasted password.
  explicit FuzzClient(ClientStage stage, bool secureLogin = false);
  ~FuzzClient();
  FuzzClient(const FuzzClient&) = delete;
  FuzzClient& operator=(const FuzzClient&) = delete;

  // One FLAP of the server on the main connection, as the connection hands it
  // over; dropped when the connection is not up (the real one delivers nothing
  // then). Data longer than a FLAP can carry is cut.
  void Deliver(std::uint8_t channel, std::string_view data);
  // A SNAC with the given header fields in a channel-2 FLAP.
  void DeliverSnac(std::uint16_t family, std::uint16_t subtype, std::uint16_t flags,
                   std::string_view body);
  // A received byte stream: cut into FLAPs as the connection does (split into
  // chunks by `splitSeed`, see ForEachChunk), each delivered; a broken stream
  // ends it, as the connection drops it.
  void DeliverStream(std::string_view bytes, std::uint8_t splitSeed);

  icq::TICQClient& Client() { return *client_; }

 private:
  void ReachStage(ClientStage stage);

  class CheckedConnection;
  // Its own, so that every input runs the same.
  icq::ScriptedRandom random_{{0x2345, 0x1111, 0x2222, 0x00ABCDEF, 0x00345678}};
  CheckedConnection* main_ = nullptr;
  CheckedConnection* ext_ = nullptr;
  std::unique_ptr<icq::TICQClient> client_;
};

}  // namespace pelnor::fuzz
