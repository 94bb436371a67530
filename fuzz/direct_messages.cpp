// Direct messages read by a logged-in client: peer message packets of every kind
// (plain text, URL, contacts and their request, file requests, away-message
// requests, acknowledgements, file answers), scrambled as a peer sends them,
// reach HDirectMsg through an established session on a stub socket. Every
// message packet the client sends back must unscramble.
// Input: flags byte (bit 0 ConvertToPlaintext, bit 1 a file offered to 777
// first, bit 2 the session connected out rather than in), split seed byte, then
// the rig's records (see direct_rig.cpp), whose owner calls 12 to 15 are the
// client's: accept or refuse the last file request, send a message, offer a file.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/harness/direct_rig.h"
#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/scratch_file.h"
#include "icq/codec/peer_packets.h"
#include "icq/direct/dc_normal.h"

namespace {

using namespace pelnor::fuzz;

// Online info that makes 777 a known peer at 127.0.0.1:5002 with the rig's cookie.
const std::string kPeerOnline = std::string("\x03"
                                            "777\0\0\0\2"
                                            "\0\x0c\0\x25\x7f\0\0\1\0\0\x13\x8a\x04\0\x0b"
                                            "\x11\x22\x33\x44",
                                            8 + 4 + 15) +
                                std::string(22, '\0') + std::string("\0\x0a\0\x04\x7f\0\0\1", 8);

const std::string& OfferedFile() {
  static const ScratchFile file("offer.txt");
  static const bool written = [] {
    std::FILE* out = std::fopen(file.path().c_str(), "wb");
    if (out == nullptr) return false;
    std::fputs("twenty bytes of data", out);
    return std::fclose(out) == 0;
  }();
  if (!written) std::abort();
  return file.path();
}

// A message packet this client sends must be one a peer can unscramble.
void CheckSent(void* sender, const void* buffer, std::uint32_t length, bool incoming) {
  const auto* frame = static_cast<const std::uint8_t*>(buffer);
  if (incoming || length <= 2 + 11 || frame[2] != 0x02) return;
  if (dynamic_cast<icq::TicqDCnormal*>(static_cast<icq::TicqBaseDC*>(sender)) == nullptr) return;
  std::string body(reinterpret_cast<const char*>(frame) + 2, length - 2);
  if (!icq::DecryptPak(body.data(), body.size(), icq::kPeerProtocolVersion)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnsureApplication();
  OfferedFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t split = in.Byte();
  auto fuzz = std::make_unique<FuzzClient>(ClientStage::LoggedIn);
  icq::TICQClient& client = fuzz->Client();
  fuzz->DeliverSnac(0x03, 0x0B, 0, kPeerOnline);
  if (client.DirectControl() == nullptr) std::abort();
  client.ConvertToPlaintext = (flags & 1) != 0;
  client.AutoAwayMessage = "away";
  client.OnPktDirectParse = [](void* sender, const void* buffer, std::uint32_t length,
                               bool incoming, std::uint32_t) {
    CheckSent(sender, buffer, length, incoming);
  };
  icq::TFTRequestRec request;
  client.OnFTRequest = [&request](void*, const icq::TFTRequestRec& r) { request = r; };
  {
    DirectRig rig(*client.DirectControl(), in, split);
    rig.ExtraCall = [&](std::uint8_t selector) {
      const std::uint32_t uin = (selector & 0x80) != 0 ? kRigOtherUin : kRigPeerUin;
      switch ((selector & 0x7F) % 16) {
        case 12: client.FTResponse(request, true, ""); break;
        case 13: client.FTResponse(request, false, "no"); break;
        case 14: client.SendMessageDirect(uin, "{\\rtf1 hi}", (selector & 0x40) != 0); break;
        default: client.SendFileDC(uin, OfferedFile(), "docs"); break;
      }
    };
    rig.Reach((flags & 4) != 0 ? DirectStage::NormalOutgoingEstablished
                               : DirectStage::NormalIncomingEstablished);
    if ((flags & 2) != 0) {
      const std::size_t session = rig.CurrentIndex();
      client.SendFileDC(kRigPeerUin, OfferedFile(), "docs");
      rig.Select(session);
    }
    rig.Run();
    fuzz.reset();  // the client frees its manager before the rig counts what is left
  }
  return 0;
}
