/*
 * Folds the server's repeated rate warnings, per class, into one logged line followed by a later
 * count. crowds_ maps a class to the tick of its latest notice and the warnings not yet logged.
 * Notice opens a crowd, extends it, or logs a drop. CheckQuiet and SessionEnded close crowds
 * through End.
 */
#include "app/bot/rate_notice_log.h"

#include <string>

#include "app/core/ru_text.h"

namespace pelnor {

RateNoticeLog::RateNoticeLog(DriverLog& log, const icq::Clock& clock,
                             std::chrono::milliseconds quiet)
    : log_(log), clock_(clock), quietMs_(static_cast<std::uint32_t>(quiet.count())) {}

void RateNoticeLog::Notice(const icq::TRateNotice& notice) {
  const std::uint32_t now = clock_.TickMs();
  std::string levels = Text(" (класс ") + std::to_string(notice.ClassId);
  // A level of 0 is left out of the line.
  if (notice.Level != 0) levels += Text(", уровень ") + std::to_string(notice.Level);
  levels += Text(", предел ") + std::to_string(notice.Limit) + ")";
  const auto crowd = crowds_.find(notice.ClassId);
  if (notice.Dropped) {
    // Something was lost: never folded into a count.
    if (crowd != crowds_.end()) crowd->second.lastMs = now;
    log_.Error(Text("Сервер отбросил пакет: превышена допустимая частота") + levels +
               Text("; отправка ждёт, пока сервер снимет ограничение"));
    return;
  }
  if (crowd != crowds_.end()) {
    crowd->second.lastMs = now;
    ++crowd->second.unlogged;
    return;
  }
  // Only the first warning of a class opens a crowd; a drop never opens one.
  crowds_[notice.ClassId] = Crowd{now, 0};
  log_.Error(Text("Сервер предупреждает: сообщения идут у предела частоты") + levels +
             Text("; ничего не отброшено"));
}

void RateNoticeLog::CheckQuiet() {
  const std::uint32_t now = clock_.TickMs();
  for (auto it = crowds_.begin(); it != crowds_.end();) {
    // Unsigned subtraction survives the tick's wrap: now 5 with lastMs 0xFFFFFFF0 gives 21.
    if (now - it->second.lastMs >= quietMs_) {
      End(it->first, it->second);
      it = crowds_.erase(it);
    } else {
      ++it;
    }
  }
}

void RateNoticeLog::SessionEnded() {
  for (const auto& [classId, crowd] : crowds_) End(classId, crowd);
  crowds_.clear();
}

void RateNoticeLog::End(std::uint16_t classId, const Crowd& crowd) {
  // A crowd that held only its first, logged warning ends without a line.
  if (crowd.unlogged == 0) return;
  log_.Error(Text("Сервер предупреждал о частоте ещё ") + std::to_string(crowd.unlogged) +
             Text(" раз (класс ") + std::to_string(classId) + Text("); ничего не отброшено"));
}

}  // namespace pelnor
