#pragma once
// The bot's events to the headless view and, once it has started, to a second
// listener (the web console): the view first, so that the log on standard output
// has a line before any page shows it.
//
// Threading: the main thread, as the events. The listeners must outlive the tee
// or be taken off it (Also(nullptr)) first.

#include "app/bot/bot_events.h"

namespace pelnor {

class EventsTee final : public BotEvents {
 public:
  explicit EventsTee(BotEvents& first) : first_(first) {}
  void Also(BotEvents* second) { second_ = second; }

  void ConnectionChanged(const ConnectionState& state) override {
    first_.ConnectionChanged(state);
    if (second_) second_->ConnectionChanged(state);
  }
  void Logged(const LogRecord& record) override {
    first_.Logged(record);
    if (second_) second_->Logged(record);
  }
  void Refused(const Refusal& refusal) override {
    first_.Refused(refusal);
    if (second_) second_->Refused(refusal);
  }
  void MessageHandled(const MessageOutcome& outcome) override {
    first_.MessageHandled(outcome);
    if (second_) second_->MessageHandled(outcome);
  }
  void RateNoticed(const ServerRateNotice& notice) override {
    first_.RateNoticed(notice);
    if (second_) second_->RateNoticed(notice);
  }
  void BacklogChanged(std::size_t waiting) override {
    first_.BacklogChanged(waiting);
    if (second_) second_->BacklogChanged(waiting);
  }
  void LoginSettled() override {
    first_.LoginSettled();
    if (second_) second_->LoginSettled();
  }

 private:
  BotEvents& first_;
  BotEvents* second_ = nullptr;
};

}  // namespace pelnor
