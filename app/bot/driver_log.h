#pragma once
// The log lines the bot driver writes, each a Logged event of its kind: its own
// lines, the connection's story and the reasons of failures after the
// wall-clock time; the lines of an exchange as they are. Texts are
// Windows-1251.
//
// Threading: the main thread, as the driver. Owns nothing: the events and the
// clock must outlive it.

#include <string>

#include "app/bot/bot_events.h"
#include "icq/codec/clock.h"

namespace pelnor {

class DriverLog {
 public:
  DriverLog(BotEvents& events, const icq::Clock& clock) : events_(events), clock_(clock) {}

  // "dd.mm.yyyy hh:mm:ss " of now.
  std::string Stamp() const;
  void Line(const std::string& text) { Tell(LogKind::Own, Stamp() + text); }
  void Connection(const std::string& text) { Tell(LogKind::Connection, Stamp() + text); }
  void Error(const std::string& text) { Tell(LogKind::Error, Stamp() + text); }
  void Exchange(const std::string& line) { Tell(LogKind::Exchange, line); }

 private:
  void Tell(LogKind kind, std::string text) { events_.Logged({kind, std::move(text)}); }

  BotEvents& events_;
  const icq::Clock& clock_;
};

}  // namespace pelnor
