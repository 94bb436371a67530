#pragma once
// The lines the bot driver writes of its own, each after the wall-clock time
// (the lines of an exchange are the Bot's and have none), to the view's log,
// its connection story or its error log. Texts are Windows-1251.
//
// Threading: the main thread, as the driver. Owns nothing: the view and the
// clock must outlive it.

#include <string>

#include "app/bot/driver_view.h"
#include "icq/codec/clock.h"

namespace pelnor {

class DriverLog {
 public:
  DriverLog(DriverView& view, const icq::Clock& clock) : view_(view), clock_(clock) {}

  // "dd.mm.yyyy hh:mm:ss " of now.
  std::string Stamp() const;
  void Line(const std::string& text) { view_.AppendLog(Stamp() + text); }
  // A line of an exchange (a question line, "UIN text", an answer): no time.
  void Exchange(const std::string& line) { view_.AppendLog(line); }
  void Connection(const std::string& text) { view_.AppendConnectionLog(Stamp() + text); }
  void Error(const std::string& text) { view_.AppendErrorLog(Stamp() + text); }

 private:
  DriverView& view_;
  const icq::Clock& clock_;
};

}  // namespace pelnor
