/*
 * Stamps each driver log line with the clock's current time, formatted by LogStamp.
 */
#include "app/bot/driver_log.h"

#include "app/core/log_line.h"

namespace pelnor {

std::string DriverLog::Stamp() const {
  return LogStamp(clock_.Now());
}

}  // namespace pelnor
