/*
 * Builds the TICQClient fixture for the fuzz targets. It hands the client two checked scripted
 * connections, fixed credentials and a scripted random source, binds every event handler to
 * something that reads its text arguments, and then walks the client to the requested stage with a
 * fixed run of well-formed server packets. Server data reaches the client only through Deliver,
 * which copies the bytes into an exact-size buffer and calls the main connection's packet handler.
 * DeliverSnac prepends a SNAC header, and DeliverStream first cuts raw bytes into FLAPs with a
 * TFlapReassembler. Outgoing packets are checked for framing in CheckedConnection::SendData and
 * then discarded; EnsureApplication must run first.
 */
#include "fuzz/harness/fuzz_client.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness/fuzz_input.h"
#include "icq/codec/clock.h"
#include "icq/net/flap_reassembler.h"
#include "icq/platform/main_thread.h"

namespace pelnor::fuzz {
namespace {

using testing::Bytes;

// Reads every byte of what a handler is given, so that a text or buffer that
// points where it should not shows up under the sanitizers.
volatile unsigned g_sink = 0;

// Adds up every byte into the volatile sink so the compiler cannot drop the reads; a view that
// points past its buffer is then read in full and shows up under the sanitizers.
void Touch(std::string_view text) {
  unsigned sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  g_sink = g_sink + sum;
}
void Touch(const std::string& text) {
  Touch(std::string_view(text));
}
void Touch(const icq::TStringList& list) {
  for (const std::string& item : list) Touch(item);
}
// Any other argument type is accepted and ignored, so that only strings and string lists are read.
template <class T>
void Touch(const T&) {}

// A single callable that fits any handler signature: it passes each argument to the matching Touch
// overload, so one object serves every event whose arguments only need reading.
struct Sink {
  template <class... Args>
  void operator()(Args&&... args) const {
    (Touch(args), ...);
  }
};

void AssignEveryEvent(icq::TICQClient& c) {
  const Sink sink;
  c.OnLogin = c.OnLogOff = c.OnConnectionFailed = c.OnUserNotFound = c.OnNewUINRefused =
      c.OnUnregisterOk = c.OnUnregisterBadPassword = c.OnSMSRefused = c.OnAuthorizationChangedOk =
          sink;
  c.OnServerDisconnect = sink;
  c.OnMessageRecv = sink;
  c.OnWPagerRecv = sink;
  c.OnURLRecv = sink;
  c.OnOfflineMsgRecv = sink;
  c.OnOfflineURLRecv = sink;
  c.OnPktParse = sink;
  // A raw buffer needs its own lambda, because the sink would skip a void pointer; this reads
  // exactly `length` bytes from it.
  c.OnPktDirectParse = [](void*, const void* buffer, std::uint32_t length, bool, std::uint32_t) {
    Touch(std::string_view(static_cast<const char*>(buffer), length));
  };
  c.OnStatusChange = sink;
  c.OnUserOffline = c.OnAddedYou = c.OnNewUINRegistered = sink;
  c.OnUserGeneralInfo = sink;
  c.OnUserWorkInfo = sink;
  c.OnUserInfoMore = sink;
  c.OnUserInfoAbout = sink;
  c.OnUserInfoInterests = sink;
  c.OnUserInfoMoreEmails = sink;
  c.OnUserInfoBackground = sink;
  c.OnUserFound = sink;
  // The list arrives by unique_ptr: a null one is ignored, and otherwise both texts of each item
  // are read.
  c.OnServerListRecv = [](void*, std::unique_ptr<icq::TSSLList> list) {
    if (!list) return;
    for (const icq::TSSLItem& item : *list) {
      Touch(item.Name);
      Touch(item.SecondText);
    }
  };
  c.OnAdvancedMsgAck = sink;
  c.OnMsgAck = sink;
  c.OnAutoMsgResponse = sink;
  c.OnContactListRecv = sink;
  c.OnContactListRequest = sink;
  c.OnDirectPacketAck = sink;
  c.OnSMSAck = sink;
  c.OnOnlineInfo = sink;
  c.OnError = sink;
  c.OnSMSReply = sink;
  c.OnInfoChanged = sink;
  c.OnAuthResponse = sink;
  c.OnAuthRequest = sink;
  c.OnSSLChangeResponse = sink;
  c.OnUploadAvatarFailed = sink;
  c.OnUploadAvatarOk = sink;
  c.OnFTRequest = sink;
  c.OnFTInit = sink;
  c.OnFTStart = sink;
  c.OnFTFileData = [](void*, std::uint32_t, const void* data, std::uint32_t length, bool) {
    Touch(std::string_view(static_cast<const char*>(data), length));
  };
  c.OnSendFileStart = sink;
  // Every request for outgoing file data gets zero bytes, marked as the last chunk.
  c.OnSendFileData = [](void*, std::uint32_t, void*, std::uint32_t& length, bool& last) {
    length = 0;
    last = true;
  };
  c.OnSendFileFinish = sink;
  c.OnUserInfoShort = sink;
  c.OnICBMError = sink;
  c.OnTypingNotification = sink;
  c.OnAvatarReceive = sink;
  c.OnExtServiceReady = sink;
}

Bytes Of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

// The scripted connection, with every outgoing packet checked and then dropped.
class FuzzClient::CheckedConnection final : public testing::FakeFlapConnection {
 public:
  void SendData(const void* buffer, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A whole FLAP needs at least TFLAPSZ bytes, the 0x2A marker in byte 0, and a big-endian
    // length in bytes 4 and 5 that equals the bytes after the header; a send of TFLAPSZ + 4 bytes
    // must state 4 there.
    if (length < icq::TFLAPSZ || bytes[0] != 0x2A ||
        static_cast<std::size_t>(bytes[4] << 8 | bytes[5]) != length - icq::TFLAPSZ) {
      std::abort();  // the client built a packet that is not a whole FLAP
    }
    FakeFlapConnection::SendData(buffer, length);
    // Clearing Sent after each send keeps what is recorded from growing over the course of an
    // input.
    Sent.clear();
  }
};

void EnsureApplication() {
  // QCoreApplication keeps references to argc and argv, so they must be statics that outlive it;
  // the function-local static also creates the application only once per process, however often
  // this runs.
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  icq::detail::PrepareMainThreadHandOver();
}

FuzzClient::FuzzClient(ClientStage stage, bool secureLogin) {
  EnsureApplication();
  // The client takes ownership of both connections; the raw pointers are kept so that Deliver can
  // reach the main connection's state and handler.
  auto main = std::make_unique<CheckedConnection>();
  auto ext = std::make_unique<CheckedConnection>();
  main_ = main.get();
  ext_ = ext.get();
  client_ = std::make_unique<icq::TICQClient>(std::move(main), std::move(ext), nullptr, random_);
  client_->UIN = 12345;
  client_->Password = "secret";
  client_->ICQServer = "login.test";
  client_->ICQPort = 5190;
  client_->SecureLogin = secureLogin;
  client_->ContactList = {"111", "222"};
  AssignEveryEvent(*client_);
  ReachStage(stage);
}

FuzzClient::~FuzzClient() = default;

void FuzzClient::ReachStage(ClientStage stage) {
  // Login runs for every stage, and each later step returns as soon as the requested stage is
  // reached, so each stage builds on the one before.
  client_->Login(0x00005000, false);
  if (stage == ClientStage::BeforeLogin) return;
  // A channel-1 body of 00 00 00 01, delivered here for the login server and again below after the
  // reply.
  const std::string hello("\0\0\0\1", 4);
  Deliver(1, hello);
  if (stage == ClientStage::LoginServer) return;
  if (client_->SecureLogin) {
    // The key, then the reply as SNAC (17,03).
    DeliverSnac(0x17, 0x07, 0,
                std::string("\0\x04"
                            "abcd",
                            6));
  }
  // The reply carries TLV 1 with the UIN, TLV 5 with the messaging server address and TLV 6 with
  // the cookie; it goes on channel 4 for the plain login and inside SNAC (17,03) for MD5.
  const Bytes reply =
      testing::Cat({testing::Tlv(0x0001, Of("12345")), testing::Tlv(0x0005, Of("10.0.0.2:5191")),
                    testing::Tlv(0x0006, testing::HexBytes("c0 0c 1e 00 42"))});
  const std::string_view replyView(reinterpret_cast<const char*>(reply.data()), reply.size());
  if (client_->SecureLogin) {
    DeliverSnac(0x17, 0x03, 0, replyView);
  } else {
    Deliver(4, replyView);
  }
  Deliver(1, hello);
  if (stage == ClientStage::Messaging) return;
  // Each body is written byte by byte as big-endian 16-bit words; (1,3) lists six of them.
  DeliverSnac(0x01, 0x03, 0, std::string("\0\1\0\2\0\3\0\4\0\x13\0\x15", 12));
  DeliverSnac(0x01, 0x13, 0, std::string("\0\4", 2));
  DeliverSnac(0x01, 0x07, 0, std::string("\0\0", 2));
  DeliverSnac(0x09, 0x03, 0, {});
}

void FuzzClient::Deliver(std::uint8_t channel, std::string_view data) {
  if (!main_->Connected || !main_->OnHandlePkt) return;
  // Cutting to what one FLAP carries keeps the 16-bit Length below from wrapping.
  data = data.substr(0, icq::TFlapReassembler::kMaxData);
  icq::TFlapHdr header;
  header.Channel = channel;
  header.Length = static_cast<std::uint16_t>(data.size());
  // A copy of exactly the packet's bytes, so that a read past them is caught.
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  // The handler is copied before the call, so the copy stays valid if the client reassigns
  // OnHandlePkt while it handles the packet.
  auto handler = main_->OnHandlePkt;
  handler(header, copy.data());
}

void FuzzClient::DeliverSnac(std::uint16_t family, std::uint16_t subtype, std::uint16_t flags,
                             std::string_view body) {
  std::string data;
  // The SNAC header takes ten bytes: family, subtype and flags as big-endian words, then four zero
  // bytes. Family 0x17, for example, gives 00 17.
  for (std::uint16_t v : {family, subtype, flags}) {
    data += static_cast<char>(v >> 8);
    data += static_cast<char>(v);
  }
  data.append(4, '\0');
  data.append(body);
  Deliver(2, data);
}

void FuzzClient::DeliverStream(std::string_view bytes, std::uint8_t splitSeed) {
  // Each call gets a fresh reassembler, so a partial FLAP left at the end of one stream is never
  // joined to the next one.
  icq::TFlapReassembler flap;
  ForEachChunk(bytes, splitSeed, [&](std::string_view chunk) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
    std::size_t offset = 0;
    while (offset < chunk.size()) {
      std::size_t used = 0;
      // Feed can stop partway through a chunk once a packet is whole; `used` says how far it read,
      // and the loop feeds it the remainder.
      const auto result = flap.Feed(data + offset, chunk.size() - offset, &used);
      offset += used;
      if (result == icq::TFlapReassembler::Result::Packet) {
        Deliver(flap.Header().Channel,
                std::string_view(reinterpret_cast<const char*>(flap.Data()), flap.Header().Length));
      } else if (result != icq::TFlapReassembler::Result::NeedMore) {
        // Any result other than Packet or NeedMore ends the stream, because returning false makes
        // ForEachChunk stop.
        return false;
      }
    }
    return true;
  });
}

}  // namespace pelnor::fuzz
