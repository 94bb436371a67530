#pragma once
// What the operator can switch on beyond answering: each is off by default, and
// while off the bot behaves exactly as without it.

#include <string>

#include "app/bot/reply_limits.h"

namespace pelnor {

struct OperatorOptions {
  // Say after every exchange why that answer was chosen.
  bool explain = false;
  // Append each message whose best score is below missedThreshold to this file
  // (MissedQuestionsFile); empty: no file.
  std::string missedPath;
  int missedThreshold = 0;  // 1..100 with a file
  ReplyLimitOptions limits;
  // Answer a contact that wrote in UCS-2 or UTF-8 in the same form; the 8-bit
  // form gets the 8-bit answer either way.
  bool replyInSenderForm = false;

  bool operator==(const OperatorOptions&) const = default;
};

// The loop guard's and the pause's lengths for the log: "20" or "0.5" seconds.
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace pelnor
