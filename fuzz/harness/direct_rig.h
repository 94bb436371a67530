#pragma once
// Direct-connection sessions driven by a fuzz input, on PeerSocketStub sockets:
// nothing is sent to or received from a network peer. The rig works on its own
// manager (peers 777 and 888 known, every handler assigned and reading what it
// is given) or on a logged-in client's. It brings a session into a stage with
// well-formed peer packets, then runs the input's records against it: peer
// packets (framed by the rig, scrambled by it, or raw stream bytes, all cut in
// the input's chunk splits), socket events, the manager's clock, and the
// owner's calls, now or from inside the next event the manager raises.
//
// Threading: the thread of the application object (EnsureApplication()).
// Lifetime: at the end the rig frees its own manager and every session dropped
// meanwhile; a session left over, or a stub that outlives its session's manager
// by more than the flush, aborts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness/fuzz_input.h"
#include "fuzz/harness/peer_socket_stub.h"
#include "icq/codec/clock.h"
#include "icq/direct/direct_manager.h"

namespace pelnor::fuzz {

inline constexpr std::uint32_t kRigOwnUin = 12345;
inline constexpr std::uint32_t kRigPeerUin = 777;
inline constexpr std::uint32_t kRigOtherUin = 888;
inline constexpr std::uint32_t kRigCookie = 0x11223344;
inline constexpr std::uint16_t kRigPeerPort = 5002;

// Where a stage leaves the session under test; each adds one step to the last.
enum class DirectStage : std::uint8_t {
  NormalAccepted,             // a peer connected to the manager's listener
  NormalIdentified,           // its peer init named 777 and passed the checks
  NormalIncomingEstablished,  // its init 2 came
  NormalConnecting,           // the manager connects out to 777
  NormalConnected,            // connected, own peer init sent
  NormalAnswered,             // the peer's ack and peer init came, init 2 sent
  NormalOutgoingEstablished,  // the peer's init 2 came
  FileAccepted,               // a receive session took the sender's connection
  FileHandshaken,             // the sender's peer init passed
  FileAnnounced,              // its file init came (2 files)
  FileStarted,                // the first file start came; the owner is ready
  FileReceiving,              // a first data packet came
  SendStarted,                // a send session connects to 777's file port
  SendConnected,              // connected, own peer init sent
  SendAnnounced,              // the receiver's peer init came, file init sent
  SendFileStarted,            // its file init ack came, file start sent
  SendSending,                // its file init 2 came, data flows
  kCount,
};

class DirectRig {
 public:
  // With a manager of its own.
  DirectRig(FuzzInput& in, std::uint8_t splitSeed);
  // On a client's manager, which must outlive the rig.
  DirectRig(icq::TicqDCM& manager, FuzzInput& in, std::uint8_t splitSeed);
  ~DirectRig();
  DirectRig(const DirectRig&) = delete;
  DirectRig& operator=(const DirectRig&) = delete;

  void Reach(DirectStage stage);
  // Runs the records left in the input. A record: an op byte, then its own bytes
  // (see direct_rig.cpp).
  void Run();

  // The peer's side, on the current stub: one packet body with its length field
  // in front, a scrambled message body (as Frame), or bytes as they are.
  void Frame(std::string_view body);
  void ScrambledFrame(std::string_view body);
  void Stream(std::string_view bytes);

  // The stub that the peer's side acts on: an index in the order the stubs were
  // made. Each new stub becomes current.
  std::size_t CurrentIndex() const { return current_; }
  void Select(std::size_t index) { current_ = index; }

  // Owner calls past the rig's own, with their selector byte; they may read
  // the input.
  std::function<void(std::uint8_t)> ExtraCall;

  // Sessions alive in the process, for the leak check.
  static int LiveSessions();

 private:
  void Init(std::uint8_t splitSeed);
  icq::TicqDCM* M() const { return manager_; }
  PeerSocketStub* Current() const;
  // A stub for a session, made current.
  std::unique_ptr<icq::TMySocket> NewStub();
  void OwnerCall(std::uint8_t selector);
  void Accept();
  void AcceptFile(std::uint32_t uin);
  void OfferFile(std::uint32_t uin);
  void SupplyData(std::uint32_t& length, bool& last);

  FuzzInput& in_;
  std::uint8_t split_ = 0;
  icq::ManualClock clock_{1000};
  std::unique_ptr<icq::TicqDCM> own_;
  icq::TicqDCM* manager_ = nullptr;
  std::vector<std::shared_ptr<PeerSocketStub*>> stubs_;
  std::size_t current_ = 0;
  int armed_ = -1;  // owner call to run at the next event of armedKind_
  int armedKind_ = 0;
  bool inEvent_ = false;
  std::uint16_t seq_ = 1;
  int sessionsBefore_ = 0;
};

}  // namespace pelnor::fuzz
