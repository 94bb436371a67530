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
}

void HeadlessView::AppendOwnLog(const std::string& line) {
  AppendLog(LogStamp(std::chrono::system_clock::now()) + line);
}

void HeadlessView::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  State(text);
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
  if (onRefused) onRefused();
}

void HeadlessView::AccountInUse(const std::string& text) {
  ShowError(text);
  if (onAccountInUse) onAccountInUse();
}

}  // namespace pelnor
