/*
 * Writes the bot's events as flushed text lines: log lines to the output stream, errors and
 * connection-state words to the error stream, each through LogLineUtf8. ConnectionChanged maps
 * each phase to the window's title and button texts; Caption prints a title only when it changed,
 * Button1 prints every text, and State prints nothing before ReportStates.
 */
#include "app/headless/headless_view.h"

#include <utility>

#include "app/core/log_line.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

std::string LogLineUtf8(const std::string& line) {
  // Sanitising runs first, on the Windows-1251 text, and the line feed is added last, after
  // OneLogLine, so it is never replaced.
  return icq::codepage::toUtf8(OneLogLine(line)) + '\n';
}

HeadlessView::HeadlessView(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void HeadlessView::AppendLog(const std::string& line) {
  // Flushed at once: the log is read while the bot runs, often through a pipe.
  out_ << LogLineUtf8(line) << std::flush;
}

void HeadlessView::ConnectionChanged(const ConnectionState& state) {
  // Recomputed on every change: only the Online phase counts as logged in.
  online_ = state.phase == ConnectionPhase::Online;
  // The window's words, in the order it sets them, so that an operator who
  // knows the window reads the same story.
  const std::string offline = Text("Tuglin не в сети");
  const std::string countdown = Text("Tuglin обрыв. подключаемся");
  const std::string connect = Text("Подключится");
  switch (state.phase) {
    case ConnectionPhase::Start:
      Caption("ICQTuglin 03.07.2010");
      Button1(connect);
      return;
    case ConnectionPhase::Connecting:
      Caption(Text("Tuglin подключается"));
      return;
    case ConnectionPhase::Online:
      Button1(Text("Подключено!"));
      Caption(Text("Tuglin в сети"));
      return;
    case ConnectionPhase::LoggedOff:
      Button1(Text("Отключено"));
      return;
    case ConnectionPhase::Dropped:
      Button1(Text("Обрыв!"));
      Caption(countdown);
      return;
    case ConnectionPhase::Countdown:
      Caption(countdown);
      return;
    case ConnectionPhase::Offline:
      Caption(offline);
      Button1(connect);
      return;
  }
}

void HeadlessView::Caption(const std::string& text) {
  // Countdown ticks set the same caption again and again, so only the first prints; caption_ is
  // updated even before ReportStates, so a caption unchanged since then stays quiet afterwards.
  if (text == caption_) return;
  caption_ = text;
  State(text);
}

void HeadlessView::Button1(const std::string& text) {
  State(text);
}

void HeadlessView::Logged(const LogRecord& record) {
  if (record.kind == LogKind::Error) {
    ShowError(record.text);
  } else {
    AppendLog(record.text);
  }
}

void HeadlessView::State(const std::string& text) {
  if (reporting_) err_ << "pelnor: state: " << LogLineUtf8(text) << std::flush;
}

void HeadlessView::ShowError(const std::string& text) {
  err_ << "pelnor: " << LogLineUtf8(text) << std::flush;
}

void HeadlessView::Refused(const Refusal& refusal) {
  ShowError(refusal.text);
  // Any refusal other than a refused login goes to onAccountInUse.
  const std::function<void()>& then =
      refusal.kind == RefusalKind::LoginRefused ? onRefused : onAccountInUse;
  if (then) then();
}

}  // namespace pelnor
