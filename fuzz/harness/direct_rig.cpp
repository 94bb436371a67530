#include "fuzz/harness/direct_rig.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz/harness/fuzz_client.h"
#include "icq/codec/peer_packets.h"
#include "icq/direct/base_dc.h"
#include "icq/direct/dc_recv_file.h"

// Records of Run(), by op byte modulo 12:
//   0 frame: 2-byte big-endian length, a packet body; sent with its length field
//   1 scrambled frame: the same, a message body scrambled first
//   2 stream: 2-byte length, bytes received as they are
//   3 the send queue drained; 4 the peer closes; 5 the connect completes;
//   6 the connect fails
//   7 owner call: selector byte (see OwnerCall)
//   8 owner call at the next event of a kind: kind byte (see EventKind), selector
//     byte
//   9 the clock moves by byte * 2 s, then the idle watchdog runs
//   10 another stub becomes current: index byte
//   11 a well-formed peer init from 777 (888 when the next byte is odd)

namespace pelnor::fuzz {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kFileSize = 20;

enum EventKind : int {
  kError,
  kDump,
  kHandle,
  kFTInit,
  kFTStart,
  kFTData,
  kSendStart,
  kSendData,
  kSendFinish,
  kFTAborted,
  kEventKinds,
};

volatile unsigned g_sink = 0;

void Touch(const void* data, std::size_t length) {
  unsigned sum = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
  g_sink = g_sink + sum;
}
void Touch(const std::string& text) {
  Touch(text.data(), text.size());
}

std::string Bytes(const icq::TRawPkt& pkt) {
  return std::string(reinterpret_cast<const char*>(pkt.Bytes.data()), pkt.Pos);
}

// The peer init of `from`, with the cookie this client keeps for it.
std::string PeerInit(const icq::TicqDCM& manager, std::uint32_t from) {
  const icq::TDirectUser* user = manager.GetUser(from);
  icq::TRawPkt pkt;
  icq::CreatePEER_INIT(pkt, user != nullptr ? user->Cookie : kRigCookie, manager.UIN(), from,
                       kRigPeerPort, kLoopback, kLoopback, icq::P_NONE);
  return Bytes(pkt);
}

// Runs the previous handler, then the rig's hook for the event.
template <class... Args>
void Wrap(std::function<void(Args...)>& slot, const std::function<void(int)>& hook, int kind) {
  auto previous = slot;
  slot = [previous, hook, kind](Args... args) {
    if (previous) previous(args...);
    hook(kind);
  };
}

}  // namespace

DirectRig::DirectRig(FuzzInput& in, std::uint8_t splitSeed) : in_(in) {
  EnsureApplication();
  sessionsBefore_ = LiveSessions();
  own_ = std::make_unique<icq::TicqDCM>(kRigOwnUin, clock_);
  manager_ = own_.get();
  // One cookie for ours and the peers': a well-formed init passes in either role.
  own_->SetOwnCookie(kRigCookie);
  for (const std::uint32_t uin : {kRigPeerUin, kRigOtherUin}) {
    manager_->AddUser(uin, kRigCookie, kRigPeerPort, kLoopback, kLoopback);
  }
  own_->OnError = [](void*, icq::TErrorType, const std::string& text) { Touch(text); };
  own_->OnPktDump = [](void*, const void* buffer, std::uint32_t length, bool, std::uint32_t) {
    Touch(buffer, length);
  };
  own_->OnHandle = [](void*, std::uint32_t, icq::TRawPkt& pkt, std::uint32_t length) {
    Touch(pkt.Bytes.data(), std::min<std::size_t>(length, pkt.Bytes.size()));
  };
  own_->OnFTInit = [](void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      const std::string& nick) { Touch(nick); };
  own_->OnFTStart = [](void*, const icq::TFTStartRec&, const std::string& name, std::uint32_t,
                       std::uint32_t) { Touch(name); };
  own_->OnFTFileData = [](void*, std::uint32_t, const void* data, std::uint32_t length, bool) {
    Touch(data, length);
  };
  own_->OnSendFileStart = [](void*, std::uint32_t, const icq::TSendFileRec& rec) {
    Touch(rec.FileName);
  };
  own_->OnSendFileData = [this](void*, std::uint32_t, void* data, std::uint32_t& length,
                                bool& last) {
    SupplyData(length, last);
    std::memset(data, 0x5A, length);
  };
  own_->OnSendFileFinish = [](void*, std::uint32_t, const icq::TSendFileRec& rec, bool) {
    Touch(rec.FileName);
  };
  own_->OnFTAborted = [](void*, std::uint32_t) {};
  Init(splitSeed);
}

DirectRig::DirectRig(icq::TicqDCM& manager, FuzzInput& in, std::uint8_t splitSeed)
    : in_(in), manager_(&manager) {
  EnsureApplication();
  sessionsBefore_ = LiveSessions() - static_cast<int>(manager.SessionCount());
  Init(splitSeed);
}

void DirectRig::Init(std::uint8_t splitSeed) {
  split_ = splitSeed;
  icq::TicqDCM& m = *manager_;
  m.ConnectWait = m.HandshakeWait = std::chrono::milliseconds(0);
  m.SocketSource = [this] { return NewStub(); };
  const std::function<void(int)> hook = [this](int kind) {
    if (armed_ < 0 || armedKind_ != kind || inEvent_) return;
    const auto call = static_cast<std::uint8_t>(armed_);
    armed_ = -1;
    inEvent_ = true;
    OwnerCall(call);
    inEvent_ = false;
  };
  Wrap(m.OnError, hook, kError);
  Wrap(m.OnPktDump, hook, kDump);
  Wrap(m.OnHandle, hook, kHandle);
  Wrap(m.OnFTInit, hook, kFTInit);
  Wrap(m.OnFTStart, hook, kFTStart);
  Wrap(m.OnFTFileData, hook, kFTData);
  Wrap(m.OnSendFileStart, hook, kSendStart);
  Wrap(m.OnSendFileData, hook, kSendData);
  Wrap(m.OnSendFileFinish, hook, kSendFinish);
  Wrap(m.OnFTAborted, hook, kFTAborted);
}

DirectRig::~DirectRig() {
  // A client's manager has gone with its client by now; the rig's own goes here.
  own_.reset();
  manager_ = nullptr;
  // Dropped sessions are freed from the event loop.
  for (int round = 0; round < 4 && LiveSessions() != sessionsBefore_; ++round) {
    QCoreApplication::sendPostedEvents();
  }
  if (LiveSessions() != sessionsBefore_) std::abort();  // a session outlived its manager
  for (const auto& link : stubs_) {
    if (*link != nullptr) std::abort();  // a socket outlived its session
  }
}

int DirectRig::LiveSessions() {
  return icq::TicqBaseDC::LiveCount();
}

PeerSocketStub* DirectRig::Current() const {
  return current_ < stubs_.size() ? *stubs_[current_] : nullptr;
}

std::unique_ptr<icq::TMySocket> DirectRig::NewStub() {
  stubs_.push_back(std::make_shared<PeerSocketStub*>(nullptr));
  current_ = stubs_.size() - 1;
  return std::make_unique<PeerSocketStub>(stubs_.back());
}

void DirectRig::Frame(std::string_view body) {
  body = body.substr(0, icq::kPeerMaxBody);
  std::string frame;
  frame += static_cast<char>(body.size() & 0xFF);
  frame += static_cast<char>(body.size() >> 8);
  frame.append(body);
  Stream(frame);
}

void DirectRig::ScrambledFrame(std::string_view body) {
  std::string bytes(body.substr(0, icq::kPeerMaxBody));
  // Too short to hold the check: the peer cannot scramble it either.
  if (bytes.size() > 11) {
    icq::ScriptedRandom random({17, 23});
    icq::EncryptPak(bytes.data(), bytes.size(), icq::kPeerProtocolVersion, random);
  }
  Frame(bytes);
}

void DirectRig::Stream(std::string_view bytes) {
  ForEachChunk(bytes, split_, [this](std::string_view chunk) {
    PeerSocketStub* stub = Current();
    if (stub == nullptr) return false;
    stub->Receive(chunk);
    return true;
  });
}

void DirectRig::Accept() {
  if (M() == nullptr) return;
  auto stub = NewStub();
  const std::shared_ptr<PeerSocketStub*> link = stubs_.back();
  M()->OnSrvSockConnect(nullptr, std::move(stub));
  if (*link != nullptr) (*link)->Open();
}

void DirectRig::AcceptFile(std::uint32_t uin) {
  icq::TFTRequestRec request;
  request.UIN = uin;
  request.Description = "docs";
  request.FileName = "a.txt";
  request.FileSize = kFileSize;
  std::uint16_t port = 0;
  if (M() == nullptr || !M()->AddFileUser(uin, port, &request) || M() == nullptr) return;
  const icq::TDirectUser* user = M()->GetUser(uin);
  auto* session = user != nullptr ? dynamic_cast<icq::TicqDCRecvFile*>(user->RecvFileSession) : nullptr;
  if (session == nullptr) return;
  auto stub = NewStub();
  const std::shared_ptr<PeerSocketStub*> link = stubs_.back();
  session->OnClientConnected(nullptr, std::move(stub));
  if (*link != nullptr) (*link)->Open();
}

void DirectRig::OfferFile(std::uint32_t uin) {
  if (M() == nullptr) return;
  icq::TSendFileRec rec;
  rec.UIN = uin;
  rec.Nick = "me";
  // Names of nothing on disk: the next file's size reads as 0.
  rec.Files = {"/nonexistent-pelnor-fuzz/a.txt", "/nonexistent-pelnor-fuzz/b.txt"};
  rec.FileCount = 2;
  rec.FileName = "a.txt";
  rec.FileSize = kFileSize;
  rec.TotalSize = kFileSize + 10;
  rec.Description = "docs";
  rec.Port = 6000;
  M()->SetFileRecord(uin, rec);
  std::uint16_t port = 6001;
  std::uint16_t seq = 1;
  if (M() != nullptr) M()->AddSendFileUser(uin, port, seq);
}

// The owner's answer to kind 64, from the next input byte: bits 0-1 how much
// (nothing, bits 2-6 bytes, bits 2-6 times 256 bytes, all it may), bit 7 the
// last packet. With the input used up, the file ends.
void DirectRig::SupplyData(std::uint32_t& length, bool& last) {
  if (in_.Left() == 0) {
    length = 0;
    last = true;
    return;
  }
  const std::uint8_t b = in_.Byte();
  const std::uint32_t amount = (b >> 2) & 0x1F;
  switch (b & 3) {
    case 0: length = 0; break;
    case 1: length = std::min(length, amount); break;
    case 2: length = std::min(length, amount * 256); break;
    default: break;  // all it may
  }
  last = (b & 0x80) != 0;
}

// Selector: bit 7 picks peer 888 instead of 777; the rest, modulo the number of
// calls, the call.
void DirectRig::OwnerCall(std::uint8_t selector) {
  icq::TicqDCM* m = M();
  if (m == nullptr) return;
  const std::uint32_t uin = (selector & 0x80) != 0 ? kRigOtherUin : kRigPeerUin;
  const unsigned calls = ExtraCall ? 16 : 12;
  icq::TRawPkt pkt;
  switch ((selector & 0x7F) % calls) {
    case 0:
      icq::CreatePEER_MSG(pkt, "hi", false, seq_);
      m->SendData(uin, pkt);
      break;
    case 1:
      icq::CreatePEER_FILE_INIT2(pkt, 0, 0, 100);
      m->SendDataFile(uin, pkt);
      break;
    case 2: m->StopFileReceiving(uin); break;
    case 3: m->StopFileSending(uin); break;
    case 4: m->AddUser(uin, kRigCookie, kRigPeerPort, kLoopback, kLoopback); break;
    case 5: m->DeleteUser(uin); break;
    case 6: m->EstabilishConnection(uin); break;
    case 7: AcceptFile(uin); break;
    case 8: OfferFile(uin); break;
    case 9: m->ConnectionEstabilished(uin); break;
    case 10: Accept(); break;
    case 11:
      if (own_) {
        manager_ = nullptr;
        own_.reset();
      }
      break;
    default: ExtraCall(selector); break;
  }
}

void DirectRig::Reach(DirectStage stage) {
  if (M() == nullptr) return;
  const auto at = [stage](DirectStage step) { return stage >= step; };
  icq::TRawPkt pkt;
  icq::CreatePEER_ACK(pkt);
  const std::string ack = Bytes(pkt);
  icq::CreatePEER_INIT2(pkt, true);
  const std::string init2 = Bytes(pkt);

  if (stage <= DirectStage::NormalIncomingEstablished) {
    Accept();
    if (at(DirectStage::NormalIdentified)) Frame(PeerInit(*M(), kRigPeerUin));
    if (at(DirectStage::NormalIncomingEstablished)) {
      Frame(ack);
      Frame(init2);
    }
  } else if (stage <= DirectStage::NormalOutgoingEstablished) {
    M()->EstabilishConnection(kRigPeerUin);
    if (at(DirectStage::NormalConnected) && Current() != nullptr) Current()->Open();
    if (at(DirectStage::NormalAnswered)) {
      Frame(ack);
      Frame(PeerInit(*M(), kRigPeerUin));
    }
    if (at(DirectStage::NormalOutgoingEstablished)) Frame(init2);
  } else if (stage <= DirectStage::FileReceiving) {
    AcceptFile(kRigPeerUin);
    if (at(DirectStage::FileHandshaken)) Frame(PeerInit(*M(), kRigPeerUin));
    if (at(DirectStage::FileAnnounced)) {
      icq::CreatePEER_FILE_INIT(pkt, 2, kFileSize + 10, 100, "peer");
      Frame(Bytes(pkt));
    }
    if (at(DirectStage::FileStarted)) {
      icq::CreatePEER_FILE_START(pkt, "a.txt", kFileSize, 100);
      Frame(Bytes(pkt));
      OwnerCall(1);  // ready for its data
    }
    if (at(DirectStage::FileReceiving)) Frame(std::string("\x06" "0123456789", 11));
  } else {
    OfferFile(kRigPeerUin);
    if (at(DirectStage::SendConnected) && Current() != nullptr) Current()->Open();
    if (at(DirectStage::SendAnnounced)) Frame(PeerInit(*M(), kRigPeerUin));
    if (at(DirectStage::SendFileStarted)) {
      icq::CreatePEER_FILEINITACK(pkt, 100, "peer");
      Frame(Bytes(pkt));
    }
    if (at(DirectStage::SendSending)) {
      icq::CreatePEER_FILE_INIT2(pkt, 0, 0, 100);
      Frame(Bytes(pkt));
    }
  }
}

void DirectRig::Run() {
  const auto body = [this] {
    const std::size_t length = static_cast<std::size_t>(in_.Byte()) << 8 | in_.Byte();
    return in_.Take(length);
  };
  while (in_.Left() > 0) {
    const std::uint8_t op = in_.Byte();
    PeerSocketStub* stub = Current();
    switch (op % 12) {
      case 0: Frame(body()); break;
      case 1: ScrambledFrame(body()); break;
      case 2: Stream(body()); break;
      case 3:
        if (stub != nullptr) stub->Drain();
        break;
      case 4:
        if (stub != nullptr) stub->Close();
        break;
      case 5:
        if (stub != nullptr) stub->Open();
        break;
      case 6:
        if (stub != nullptr) stub->Refuse();
        break;
      case 7: OwnerCall(in_.Byte()); break;
      case 8:
        armedKind_ = in_.Byte() % kEventKinds;
        armed_ = in_.Byte();
        break;
      case 9:
        clock_.SetTickMs(clock_.TickMs() + in_.Byte() * 2000u);
        if (M() != nullptr) M()->OnIdleTimer();
        break;
      case 10:
        if (!stubs_.empty()) current_ = in_.Byte() % stubs_.size();
        break;
      default: {
        const std::uint32_t from = (in_.Byte() & 1) != 0 ? kRigOtherUin : kRigPeerUin;
        if (M() != nullptr) Frame(PeerInit(*M(), from));
        break;
      }
    }
  }
}

}  // namespace pelnor::fuzz
