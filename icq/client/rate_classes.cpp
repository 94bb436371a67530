#include "icq/client/rate_classes.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace icq {
namespace {

constexpr std::size_t kShortRecord = 30;
constexpr std::size_t kLongRecord = 35;

std::uint32_t Be(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  }
  return value;
}

TRateClassParams RecordAt(std::string_view bytes, std::size_t at) {
  TRateClassParams p;
  p.Id = static_cast<std::uint16_t>(Be(bytes, at, 2));
  p.Window = Be(bytes, at + 2, 4);
  p.Clear = Be(bytes, at + 6, 4);
  p.Alert = Be(bytes, at + 10, 4);
  p.Limit = Be(bytes, at + 14, 4);
  p.Disconnect = Be(bytes, at + 18, 4);
  p.Current = Be(bytes, at + 22, 4);
  p.Max = Be(bytes, at + 26, 4);
  return p;
}

// The classes with records of `size` bytes; `groups` tells whether a group
// section follows that names only those classes and ends with the body.
std::optional<TRateInfo> ParseAs(std::string_view body, std::size_t size, bool& groups) {
  groups = false;
  const std::size_t count = Be(body, 0, 2);
  if (2 + count * size > body.size()) return std::nullopt;
  TRateInfo info;
  std::set<std::uint16_t> ids;
  for (std::size_t i = 0; i < count; ++i) {
    info.Classes.push_back(RecordAt(body, 2 + i * size));
    ids.insert(info.Classes.back().Id);
  }
  std::size_t at = 2 + count * size;
  if (at == body.size()) return info;
  // A group per class at most, each naming a class announced above; servers
  // leave out the groups of classes that hold no SNAC of theirs.
  std::map<std::uint32_t, std::uint16_t> members;
  std::set<std::uint16_t> seen;
  while (at < body.size()) {
    if (seen.size() == count || at + 4 > body.size()) return info;
    const auto id = static_cast<std::uint16_t>(Be(body, at, 2));
    const std::size_t pairs = Be(body, at + 2, 2);
    at += 4;
    if (ids.count(id) == 0 || !seen.insert(id).second || at + pairs * 4 > body.size()) {
      return info;
    }
    for (std::size_t j = 0; j < pairs; ++j, at += 4) members.emplace(Be(body, at, 4), id);
  }
  groups = true;
  info.Members = std::move(members);
  return info;
}

}  // namespace

std::optional<TRateInfo> ParseRateInfo(std::string_view body) {
  if (body.size() < 2) return std::nullopt;
  bool shortGroups = false, longGroups = false;
  std::optional<TRateInfo> asShort = ParseAs(body, kShortRecord, shortGroups);
  std::optional<TRateInfo> asLong = ParseAs(body, kLongRecord, longGroups);
  if (shortGroups) return asShort;
  if (longGroups) return asLong;
  // No group section parses either way: records that end the body exactly.
  if (asLong && 2 + asLong->Classes.size() * kLongRecord == body.size()) return asLong;
  if (asShort && 2 + asShort->Classes.size() * kShortRecord == body.size()) return asShort;
  return std::nullopt;
}

std::optional<TRateChange> ParseRateChange(std::string_view body) {
  if (body.size() < 2 + kShortRecord) return std::nullopt;
  TRateChange change;
  change.Code = static_cast<std::uint16_t>(Be(body, 0, 2));
  change.Class = RecordAt(body, 2);
  return change;
}

void TRateClasses::Reset(const TRateInfo& info, std::uint32_t now) {
  classes_.clear();
  members_ = info.Members;
  for (const TRateClassParams& p : info.Classes) {
    TState s;
    s.Params = p;
    s.Level = p.Current != 0 && p.Current <= p.Max ? p.Current : p.Max;
    s.Last = now;
    classes_[p.Id] = s;
  }
}

bool TRateClasses::Update(const TRateChange& change, std::uint32_t now) {
  const bool known = classes_.count(change.Class.Id) != 0;
  TState& s = classes_[change.Class.Id];
  s.Params = change.Class;
  const TRateClassParams& p = s.Params;
  if (!known) {
    s.Level = p.Max;
    s.Last = now;
  }
  // The server's level is the truth at the SNAC it measured, but SNACs sent
  // since are still on their way: it may lower the estimate, never raise it.
  // A current level of 0 tells nothing.
  if (p.Current != 0) {
    const double told = p.Max != 0 ? std::min(p.Current, p.Max) : p.Current;
    if (!known || told < s.Level) s.Level = told;
  }
  bool limit = false;
  if (change.Code == static_cast<std::uint16_t>(TRateCode::Limited)) {
    limit = s.Limited || p.Current == 0 || p.Current < p.Limit;
    if (limit) s.Limited = true;
  }
  if (change.Code == static_cast<std::uint16_t>(TRateCode::Clear)) s.Limited = false;
  return limit;
}

std::optional<std::uint16_t> TRateClasses::ClassOf(std::uint16_t family,
                                                   std::uint16_t subtype) const {
  const auto it = members_.find(static_cast<std::uint32_t>(family) << 16 | subtype);
  if (it == members_.end() || classes_.count(it->second) == 0) return std::nullopt;
  return it->second;
}

double TRateClasses::Margin(const TRateClassParams& p) {
  const double window = std::max<std::uint32_t>(p.Window, 1);
  const double band = p.Alert > p.Limit ? (p.Alert - p.Limit) / 2.0 : 0.0;
  return std::min(kJitterMs / window, band);
}

double TRateClasses::Next(const TState& s, std::uint32_t now) {
  const double window = std::max<std::uint32_t>(s.Params.Window, 1);
  const double elapsed = static_cast<std::uint32_t>(now - s.Last);
  return std::min<double>(((window - 1) * s.Level + elapsed) / window, s.Params.Max);
}

double TRateClasses::SafeLevel(std::uint16_t classId) const {
  const auto it = classes_.find(classId);
  if (it == classes_.end()) return 0;
  const TRateClassParams& p = it->second.Params;
  const double floor = it->second.Limited ? std::max(p.Clear, p.Limit) : p.Limit;
  return floor + Margin(p);
}

std::uint32_t TRateClasses::WaitMs(std::uint16_t classId, std::uint32_t now) const {
  const auto it = classes_.find(classId);
  if (it == classes_.end()) return 0;
  const TState& s = it->second;
  const double window = std::max<std::uint32_t>(s.Params.Window, 1);
  // A level that even the max level cannot keep above the safe one: the
  // longest useful wait is the one that reaches the max level.
  const double target = std::min(SafeLevel(classId), static_cast<double>(s.Params.Max));
  // ((window - 1) * level + dt) / window >= target
  const double needed = window * target - (window - 1) * s.Level;
  const double elapsed = static_cast<std::uint32_t>(now - s.Last);
  if (needed <= elapsed) return 0;
  // A wait beyond the tick count's range (an absurd window) must not wrap.
  return static_cast<std::uint32_t>(
      std::min(std::ceil(needed - elapsed), static_cast<double>(UINT32_MAX)));
}

void TRateClasses::Sent(std::uint16_t classId, std::uint32_t now) {
  const auto it = classes_.find(classId);
  if (it == classes_.end()) return;
  TState& s = it->second;
  s.Level = Next(s, now);
  s.Last = now;
  if (s.Limited && s.Level >= s.Params.Clear) s.Limited = false;
}

double TRateClasses::LevelAt(std::uint16_t classId, std::uint32_t now) const {
  const auto it = classes_.find(classId);
  return it == classes_.end() ? 0 : Next(it->second, now);
}

const TRateClassParams* TRateClasses::Params(std::uint16_t classId) const {
  const auto it = classes_.find(classId);
  return it == classes_.end() ? nullptr : &it->second.Params;
}

}  // namespace icq
