// The client's side of pacing: a queue per connection in front of each
// TFlapConnection, the timers that release them, and the server's rate
// announcements (01,07) and changes (01,0A).
#include <chrono>
#include <thread>

#include "icq/client/detail/client_impl.h"

namespace icq {
namespace {

void SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A view of the bytes not yet read, from Pos onward, which is how the rate parsers take the SNAC
// body.
std::string_view Rest(const TRawPkt& Pkt) {
  return {reinterpret_cast<const char*>(Pkt.Bytes.data()) + Pkt.Pos, PktLeft(Pkt)};
}

// SNAC (15,02) whose TLV 1 carries the command 0x3E (little-endian, after the
// chunk length and the UIN): the deletion of the stored messages.
bool IsOfflineDeletion(const std::uint8_t* data, std::size_t length) {
  // 26 = 6 bytes of FLAP header, 10 of SNAC header, 4 of TLV header, 2 of chunk length and 4 of
  // UIN. data[1] is the FLAP channel, and data[6..9] hold the family and subtype, big-endian.
  constexpr std::size_t kCommand = 6 + 10 + 4 + 2 + 4;
  return length >= kCommand + 2 && data[1] == 2 && data[6] == 0x00 && data[7] == 0x15 &&
         data[8] == 0x00 && data[9] == 0x02 && data[kCommand] == 0x3E &&
         data[kCommand + 1] == 0x00;
}

}  // namespace

// Builds one timer and pacer pair for the main connection and one for the ext connection. Each
// timer starts disabled, and only its pacer arms it.
void TICQClient::InstallPacers() {
  const auto make = [this](TFlapConnection* connection, std::unique_ptr<TMyTimer>& timer,
                           std::unique_ptr<TSendPacer>& pacer) {
    timer = std::make_unique<TMyTimer>();
    timer->SetEnabled(false);
    TMyTimer* t = timer.get();
    auto sink = [this, connection](const std::uint8_t* data, std::size_t length) {
      // Captured before the send because SendData may destroy the client or start a new session.
      // The result tells the pacer whether it may go on.
      const std::weak_ptr<bool> alive = FAlive;
      const std::uint64_t session = FSession;
      // The deletion is recorded only for the main connection, and before its bytes go out.
      if (connection == FMain.get() && IsOfflineDeletion(data, length)) FOfflineDeleted = true;
      connection->SendData(data, length);
      return !alive.expired() && session == FSession;
    };
    // A timer of 0 ms would never fire.
    auto arm = [t](std::uint32_t delay) {
      t->SetInterval(delay == 0 ? 1 : delay);
      t->SetEnabled(true);
    };
    auto disarm = [t] { t->SetEnabled(false); };
    pacer = std::make_unique<TSendPacer>(SystemClock(), std::move(sink), std::move(arm),
                                         std::move(disarm), SleepMs);
    TSendPacer* p = pacer.get();
    timer->SetOnTimer([t, p](void*) {
      // Disabled first so that each arm gives a single tick; Release may arm it again for the next
      // queued packet.
      t->SetEnabled(false);
      p->Release();
    });
    pacer->OnOverflow = [this, connection](std::uint16_t family, std::uint16_t subtype) {
      OnIntError(connection, ERR_WARNING,
                 "Send queue full: a packet " + IntToStr(family) + "/" + IntToStr(subtype) +
                     " was not sent");
    };
  };
  make(FMain.get(), FMainPaceTimer, FMainPacer);
  make(FExt.get(), FExtPaceTimer, FExtPacer);
}

void TICQClient::SetPacingClock(const Clock& PaceClock, TSendPacer::TWait Wait) {
  FMainPacer->SetClock(PaceClock, Wait);
  // Wait is copied for the main pacer and only then moved into the ext one, so this order must
  // stay.
  FExtPacer->SetClock(PaceClock, std::move(Wait));
}

std::uint32_t TICQClient::MessageSendDelay() const {
  // The current delay for a message SNAC (04,06) on the main connection.
  return FMainPacer->DelayFor(0x0004, 0x0006);
}

void TICQClient::HandleRateChange(TSendPacer& Pacer, TRawPkt& Pkt) {
  const std::optional<TRateChange> change = ParseRateChange(Rest(Pkt));
  if (!change) return;
  const bool dropped = Pacer.ChangeRate(*change);
  // Other codes only update the pacer; only a limited code is reported to the application.
  if (change->Code != static_cast<std::uint16_t>(TRateCode::Limited)) return;
  const TRateClassParams& p = change->Class;
  const std::string levels =
      " (level " + IntToStr(p.Current) + ", limit " + IntToStr(p.Limit) + ")";
  // Set while the warning runs so that a handler can read the class and its levels.
  FRateNotice = TRateNotice{p.Id, dropped, p.Current, p.Limit};
  const std::weak_ptr<bool> alive = FAlive;
  if (dropped) {
    OnIntError(this, ERR_WARNING,
               "Rate limit exceeded: the server dropped a packet of rate class " +
                   IntToStr(p.Id) + levels + "; sending waits until the class is clear");
  } else {
    OnIntError(this, ERR_WARNING,
               "Rate warning: rate class " + IntToStr(p.Id) + " is near its limit" + levels +
                   "; nothing was dropped");
  }
  // Cleared only if the client outlived the handler, since after destruction the member no longer
  // exists.
  if (!alive.expired()) FRateNotice.reset();
}

}  // namespace icq
