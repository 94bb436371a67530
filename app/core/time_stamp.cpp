/*
 * Formats a system-clock moment as day.month.year hours:minutes:seconds in local time, through
 * time_t and a tm filled per call.
 */
#include "app/core/time_stamp.h"

#include <ctime>

namespace pelnor {

std::string TimeStamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
  return stamp;
}

}  // namespace pelnor
