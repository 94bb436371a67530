// The client's own status after login: with the visibility list and idle flag
// that go with it, x-status, mood, capabilities and the update times that
// identify the client.
#include "icq/client/detail/client_impl.h"

namespace icq {
namespace {

// The capability block MaskIntoQIP installs, in wire order (11 entries).
constexpr char kQipCapsBytes[] =
    "\x09\x46\x13\x4D\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x00\x00\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x13\x43\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x13\x44\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x13\x4E\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x09\x46\x13\x4C\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x56\x3F\xC8\x09\x0B\x6F\x41\xBD\x9F\x79\x42\x26\x09\xDF\xA2\xF3"
    "\x56\x3F\xC8\x09\x0B\x6F\x41"
    "QIP 2005a"
    "\xD3\xD4\x53\x19\x8B\x32\x40\x3B\xAC\xC7\xD1\xA9\xE2\xB5\x81\x3E"
    "\x1A\x09\x3C\x6C\xD7\xFD\x4E\xC5\x9D\x51\xA6\x47\x4E\x34\xF5\xA0";
static_assert(sizeof kQipCapsBytes - 1 == 11 * 16);

constexpr std::uint32_t kQipExtInfoTime = 14;
constexpr std::uint32_t kQipExtStatusTime = 15;

bool IsAwayCode(std::uint32_t code) {
  return code == S_AWAY || code == S_NA;
}

}  // namespace

void TICQClient::SetMyStatus(std::uint32_t NewStatus) {
  AssertMainThread();
  if (!FLoggedIn) return;
  const std::uint32_t oldCode = StatusToInt(FStatus);
  const std::uint32_t newCode = StatusToInt(NewStatus);
  // Leaving invisibility the server needs the invisible list again, entering
  // it the visible one.
  if (oldCode == S_INVISIBLE && newCode != S_INVISIBLE) {
    if (!SendPrivacyList(false, InvisibleList)) return;
  } else if (newCode == S_INVISIBLE && oldCode != S_INVISIBLE) {
    if (!SendPrivacyList(true, VisibleList)) return;
  }
  TRawPkt pkt;
  if (IsAwayCode(newCode) || IsAwayCode(oldCode)) {
    CreateCLI_SETIDLETIME(pkt, IsAwayCode(newCode), FSeq);
    if (!Send(pkt)) return;
  }
  CreateCLI_SETSTATUS_SHORT(pkt, NewStatus, FSeq);
  if (!Send(pkt)) return;
  FStatus = NewStatus;
}

void TICQClient::SetXStatus(std::uint8_t XStatus) {
  AssertMainThread();
  FXStatus = XStatus;
  UpdateCapabilities();
}

void TICQClient::SetNewXStatus(T_NewXStatus Mood, const std::string& Note) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SETNEWXSTATUS(pkt, Mood, Note, FSeq);
  Send(pkt);
}

void TICQClient::SetNewXStatusByICQMoodNum(std::uint8_t MoodNumber, const std::string& Note) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SETNEWXSTATUS_icqmood(pkt, MoodNumber, Note, FSeq);
  Send(pkt);
}

void TICQClient::UpdateCapabilities() {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SETUSERINFO(pkt, FXStatus, FSeq);
  Send(pkt);
}

void TICQClient::UpdateInfoAndStatusTimes() {
  AssertMainThread();
  if (!FLoggedIn) return;
  // The same direct-connection block as at login: zeros there would take back
  // the address that peers reach us at.
  TRawPkt pkt;
  BuildStatus(pkt);
  Send(pkt);
}

void TICQClient::MaskIntoQIP(std::uint32_t InfoTimeValue) {
  AssertMainThread();
  CAPS.assign(kQipCapsBytes, sizeof kQipCapsBytes - 1);
  InfoTime = InfoTimeValue;
  ExtInfoTime = kQipExtInfoTime;
  ExtStatusTime = kQipExtStatusTime;
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  UpdateInfoAndStatusTimes();
  if (alive.expired() || session != FSession) return;
  UpdateCapabilities();
}

}  // namespace icq
