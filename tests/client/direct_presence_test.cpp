// A contact's presence that brings a new cookie, address and port while a file
// from it is on its way: the transfer goes on with the details it started
// with, against a raw sender that speaks the file packets from their layouts.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/direct/dc_recv_file.h"
#include "icq/direct/direct_manager.h"
#include "support/event_loop.h"
#include "support/peer_file_wire.h"
#include "support/peer_wire.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// The online information of 777: TLV 0x0C (internal address, port, connection
// type 4, protocol 11, cookie, the rest zero) and TLV 0x0A (external address).
Bytes Online(std::uint32_t address, std::uint16_t port, std::uint32_t cookie) {
  return Cat({LStr("777"), Be16(0), Be16(2),
              Tlv(0x000C, Cat({Be32(address), Be32(port), HexBytes("04 000B"), Be32(cookie),
                               Bytes(22, 0)})),
              Tlv(0x000A, Be32(address))});
}

class DirectPresenceTest : public ClientTest {};

TEST_F(DirectPresenceTest, NewDetailsOfAContactLeaveItsFileTransferGoingOn) {
  constexpr std::uint32_t kCookie = 0x11223344;
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online(0x7F000001, 5002, kCookie)));
  TakeEvents();
  Names got;
  Client->OnFTInit = [&](void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                         const std::string&) { got.push_back("init"); };
  Client->OnFTStart = [&](void*, const icq::TFTStartRec& start, const std::string& name,
                          std::uint32_t size, std::uint32_t) {
    got.push_back("start " + name + " " + std::to_string(size));
    Client->FTStartResponse(start);
  };
  Client->OnFTFileData = [&](void*, std::uint32_t, const void*, std::uint32_t length, bool last) {
    got.push_back("data " + std::to_string(length) + (last ? " last" : ""));
  };
  Client->OnFTAborted = [&](void*, std::uint32_t) { got.push_back("aborted"); };

  icq::TFTRequestRec request;
  request.ReqType = 1;
  request.UIN = 777;
  request.FileName = "f.bin";
  request.FileSize = 10;
  ASSERT_TRUE(Client->FTResponse(request, true, ""));
  const auto* session = dynamic_cast<const icq::TicqDCRecvFile*>(
      Client->DirectControl()->GetUser(777)->RecvFileSession);
  ASSERT_NE(session, nullptr);
  WirePeer raw(session->RequestRec.Port);
  ASSERT_TRUE(raw.Ok());
  ASSERT_TRUE(RunScript([&] {
    PeerInitFields init;
    init.TargetUIN = kOwnUin;
    init.SenderUIN = 777;
    init.Port = init.PortAgain = 5002;
    init.Cookie = kCookie;
    if (RawSenderUpToData(raw, init, "f.bin", 10)) raw.Write(PeerFrame(DataBody(4)));
  }));
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 3; }));

  // The contact comes back with a new cookie, address and port.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online(0x0A000002, 6000, 0x55667788)));
  const icq::TDirectUser* peer = Client->DirectControl()->GetUser(777);
  EXPECT_EQ(peer->Cookie, 0x55667788u);
  EXPECT_EQ(peer->ExtIP, 0x0A000002u);
  EXPECT_EQ(peer->Port, 6000);

  bool closed = false;
  ASSERT_TRUE(RunScript([&] {
    raw.Write(PeerFrame(DataBody(6)));
    closed = raw.WaitClosed();
  }));
  EXPECT_TRUE(closed);
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 4; }));
  ProcessPendingEvents();
  EXPECT_EQ(got, (Names{"init", "start f.bin 10", "data 4", "data 6 last"}));
}

}  // namespace
}  // namespace pelnor::testing
