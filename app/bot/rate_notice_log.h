#pragma once
// RateNoticeLog: the server's rate notices as the operator reads them. Servers
// of today warn about a class near its limit again and again while a crowd is
// answered (they check an idle class every second or so), so the first
// warning of a class is logged and the next ones are only counted while the
// class stays near its limit; once it has been quiet for `quiet` (it is clear
// again), or the session ends, one line says how many more came. A dropped
// packet is always logged.
//
// Threading: the main thread, as the driver. The log and the clock must
// outlive it.

#include <chrono>
#include <cstdint>
#include <map>

#include "app/bot/driver_log.h"
#include "icq/client/rate_classes.h"
#include "icq/codec/clock.h"

namespace pelnor {

class RateNoticeLog {
 public:
  RateNoticeLog(DriverLog& log, const icq::Clock& clock, std::chrono::milliseconds quiet);

  void Notice(const icq::TRateNotice& notice);
  // Ends the crowds whose class has been quiet for `quiet` (a periodic tick).
  void CheckQuiet();
  // Ends every crowd: the classes belong to the session.
  void SessionEnded();

 private:
  struct Crowd {
    std::uint32_t lastMs = 0;  // the clock's tick of the last notice
    int unlogged = 0;          // warnings counted, not logged
  };
  void End(std::uint16_t classId, const Crowd& crowd);

  DriverLog& log_;
  const icq::Clock& clock_;
  const std::uint32_t quietMs_;
  std::map<std::uint16_t, Crowd> crowds_;
};

}  // namespace pelnor
