#include "app/headless/headless_view.h"

#include <utility>

#include "icq/codec/codepage.h"

namespace pelnor {

std::string LogLineUtf8(const std::string& line) {
  std::string clean;
  clean.reserve(line.size() + 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\r') {
      if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
      clean += '\n';
    } else if (c == '\n' || c == '\t') {
      clean += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      clean += '?';
    } else {
      clean += static_cast<char>(c);
    }
  }
  return icq::codepage::toUtf8(clean) + '\n';
}

HeadlessView::HeadlessView(std::ostream& out, std::ostream& err, ConnectionSettings settings)
    : out_(out), err_(err), settings_(std::move(settings)) {}

void HeadlessView::AppendLog(const std::string& line) {
  // Flushed at once: the log is read while the bot runs, often through a pipe.
  out_ << LogLineUtf8(line) << std::flush;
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

}  // namespace pelnor
