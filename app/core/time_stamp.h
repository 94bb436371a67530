#pragma once
// The one way the system writes a moment for people: "dd.mm.yyyy hh:mm:ss" in
// local time, for the log's lines and the missed-questions file's records.

#include <chrono>
#include <string>

namespace pelnor {

// "14.12.2026 03:05:09"; thread-safe (localtime_r).
std::string TimeStamp(std::chrono::system_clock::time_point when);

}  // namespace pelnor
