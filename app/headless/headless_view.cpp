#include "app/headless/headless_view.h"

#include <chrono>
#include <utility>

#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor {

std::string LogLineUtf8(const std::string& line) {
  return icq::codepage::toUtf8(OneLogLine(line)) + '\n';
}

HeadlessView::HeadlessView(std::ostream& out, std::ostream& err, ConnectionSettings settings)
    : out_(out), err_(err), settings_(std::move(settings)) {}

void HeadlessView::AppendLog(const std::string& line) {
  // Flushed at once: the log is read while the bot runs, often through a pipe.
  out_ << LogLineUtf8(line) << std::flush;
  if (!events) return;
  events->Logged({LogKind::Exchange, line});
  NoteUnanswered(line);
}

void HeadlessView::AppendOwnLog(const std::string& line) {
  const std::string stamped = LogStamp(std::chrono::system_clock::now()) + line;
  out_ << LogLineUtf8(stamped) << std::flush;
  if (!events) return;
  events->Logged({LogKind::Own, stamped});
  NoteUnanswered(line);
}

void HeadlessView::NoteUnanswered(const std::string& line) {
  // Temporary: a message left without an answer, read back from the log, until
  // the driver says it.
  const std::string lead = icq::codepage::fromUtf8("Сообщение от ");
  const std::size_t left = line.find(icq::codepage::fromUtf8(" осталось без ответа"));
  // After the time stamp, when the line has one.
  const std::size_t at = line.find(lead);
  if (at <= 20 && left != std::string::npos && left > at + lead.size()) {
    MessageOutcome outcome;
    outcome.uin = line.substr(at + lead.size(), left - at - lead.size());
    const std::size_t colon = line.find(": ", left);
    if (colon != std::string::npos) outcome.reason = line.substr(colon + 2);
    if (lastExchange_.rfind(outcome.uin + " ", 0) == 0)
      outcome.text = lastExchange_.substr(outcome.uin.size() + 1);
    events->MessageHandled(outcome);
  } else if (!line.empty() && line[0] >= '1' && line[0] <= '9') {
    lastExchange_ = line;
  }
}

void HeadlessView::AppendErrorLog(const std::string& line) {
  ShowError(line);
  lastError_ = line;
  if (events) events->Logged({LogKind::Error, line});
}

void HeadlessView::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  State(text);
  if (!events) return;
  // Temporary: the phase read back from the caption, until the driver says it.
  const auto has = [&](const char* utf8) {
    return text.find(icq::codepage::fromUtf8(utf8)) != std::string::npos;
  };
  ConnectionState state;
  state.phase = has("обрыв")           ? ConnectionPhase::Countdown
                : has("не в сети")     ? ConnectionPhase::Offline
                : has("в сети")        ? ConnectionPhase::Online
                : has("подключается") ? ConnectionPhase::Connecting
                                       : ConnectionPhase::Start;
  if (state.phase == ConnectionPhase::Countdown || state.phase == ConnectionPhase::Offline)
    state.reason = lastError_;
  events->ConnectionChanged(state);
}

void HeadlessView::SetButton1Caption(const std::string& text) {
  State(text);
}

void HeadlessView::State(const std::string& text) {
  if (reporting_) err_ << "pelnor: state: " << LogLineUtf8(text) << std::flush;
}

void HeadlessView::ShowError(const std::string& text) {
  err_ << "pelnor: " << LogLineUtf8(text) << std::flush;
}

void HeadlessView::LoginRefused(const std::string& text) {
  ShowError(text);
  if (events) events->Refused({RefusalKind::LoginRefused, text});
  if (onRefused) onRefused();
}

void HeadlessView::AccountInUse(const std::string& text) {
  ShowError(text);
  if (events) events->Refused({RefusalKind::AccountInUse, text});
  if (onAccountInUse) onAccountInUse();
}

}  // namespace pelnor
