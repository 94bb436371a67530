#pragma once
// The server's rate classes for one connection and this client's estimate of
// each class's level, so that nothing is sent that the server would drop.
//
// The server keeps, per class, a level in milliseconds: at each SNAC of the
// class, level := ((window - 1) * level + ms since the class's previous SNAC)
// / window, never above the max level. Below the limit level it drops the SNAC
// (and keeps dropping until the level is back at the clear level); below the
// disconnect level it ends the session. The same formula runs here on the
// client's own clock, and a SNAC goes only when the level after it stays at the
// safe level: the limit level plus a margin for the network's jitter (the
// server measures arrivals, not departures).
//
// Pure logic: time comes in as a tick count (ms, wrapping at 2^32). Not
// thread-safe; one owner.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace icq {

// One class record as the server sends it (30 bytes, or 35 with a last time
// and a state byte, which this client does not use).
struct TRateClassParams {
  std::uint16_t Id = 0;
  std::uint32_t Window = 0;
  std::uint32_t Clear = 0;
  std::uint32_t Alert = 0;
  std::uint32_t Limit = 0;
  std::uint32_t Disconnect = 0;
  std::uint32_t Current = 0;
  std::uint32_t Max = 0;

  bool operator==(const TRateClassParams&) const = default;
};

// The answer to the rates request: the classes and the SNACs of each.
struct TRateInfo {
  std::vector<TRateClassParams> Classes;
  // (family << 16 | subtype) -> class id. A SNAC not named here is not paced.
  std::map<std::uint32_t, std::uint16_t> Members;
};

// Parses the body of (01,07) after the SNAC header. Records of 30 and of 35
// bytes are told apart by which makes the group section after them parse; a
// body whose records do not fit either way gives nullopt. A well-formed body
// with classes but no group section gives classes without members; one whose
// groups name only some of the classes gives the members of those.
std::optional<TRateInfo> ParseRateInfo(std::string_view body);

// (01,0A): what the server says about one class.
enum class TRateCode : std::uint16_t {
  Changed = 1,
  Warning = 2,
  // The class is, or would be if a SNAC came now, below the limit level.
  // Servers send it also while the connection is idle, with the level of the
  // class's last SNAC, which then is at or above the limit: nothing was dropped.
  Limited = 3,
  Clear = 4,
};
struct TRateChange {
  std::uint16_t Code = 0;
  TRateClassParams Class;
};
// Parses the body of (01,0A) after the SNAC header; nullopt when it is short.
std::optional<TRateChange> ParseRateChange(std::string_view body);

// What a code-3 notice meant, as the client reports it.
struct TRateNotice {
  std::uint16_t ClassId = 0;
  // The server dropped a SNAC of the class (the level told is below the limit
  // level, or the class was limited already); else it only warned.
  bool Dropped = false;
  std::uint32_t Level = 0;  // as told; 0 when the server told none
  std::uint32_t Limit = 0;

  bool operator==(const TRateNotice&) const = default;
};

// The classes of one connection with the level estimate of each.
class TRateClasses {
 public:
  // No classes: nothing is paced.
  TRateClasses() = default;

  // Replaces everything by what (01,07) announced, at time `now`: each level
  // starts at the announced current level (the max level when that is 0 or
  // above it), as if its last SNAC had gone at `now`.
  void Reset(const TRateInfo& info, std::uint32_t now);
  // Takes a class record of (01,0A) as the class's new levels; its current
  // level only where it is below the estimate (it does not count SNACs sent
  // after the one it measured), as the level after the last SNAC sent: the
  // notice's arrival is no SNAC. Only a real limit (code 3 with a level below
  // the limit level, or none, or while limited already) makes the class wait
  // for the clear level; a warning (code 2, or code 3 at or above the limit
  // level) keeps it at the safe level. Code 4 ends the wait. Unknown classes
  // are added without members. Answers true for a real limit.
  bool Update(const TRateChange& change, std::uint32_t now);

  bool Empty() const { return classes_.empty(); }
  // The class that paces this SNAC, if any.
  std::optional<std::uint16_t> ClassOf(std::uint16_t family, std::uint16_t subtype) const;

  // Milliseconds from `now` until one SNAC of `classId` may go with the level
  // staying at the safe level; 0 for an unknown class or at once.
  std::uint32_t WaitMs(std::uint16_t classId, std::uint32_t now) const;
  // Counts one SNAC of the class as sent at `now`.
  void Sent(std::uint16_t classId, std::uint32_t now);

  // The estimate at `now` (as if a SNAC went then, without counting it); for
  // tests and benchmarks. 0 for an unknown class.
  double LevelAt(std::uint16_t classId, std::uint32_t now) const;
  // The level this client keeps above (limit, or clear while limited, plus
  // the margin).
  double SafeLevel(std::uint16_t classId) const;
  const TRateClassParams* Params(std::uint16_t classId) const;

  // The margin covers this much jitter in arrival times, within the class's
  // window (level error = jitter / window), capped at half the band between
  // the limit and the alert level.
  static constexpr double kJitterMs = 2000;

 private:
  struct TState {
    TRateClassParams Params;
    double Level = 0;
    std::uint32_t Last = 0;  // tick of the previous SNAC (or of the announcement)
    bool Limited = false;
  };
  static double Margin(const TRateClassParams& p);
  static double Next(const TState& s, std::uint32_t now);

  std::map<std::uint16_t, TState> classes_;
  std::map<std::uint32_t, std::uint16_t> members_;
};

}  // namespace icq
