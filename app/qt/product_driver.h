#pragma once
// The bot as the product runs it: the real client on sockets, the timers and the
// hand-over of the missed-questions file's errors on the Qt event loop, and the
// account lock shared by every bot of this machine. The window and the headless
// mode each own one; tests build a BotDriver from parts of their own.
//
// Threading and lifetime: as BotDriver (the main thread, with a
// QCoreApplication; `brain` and `events` outlive it). The poster is made before
// the driver and goes after it, so that nothing the driver queued outlives what
// it names.

#include "app/bot/bot_driver.h"
#include "app/qt/qt_main_thread_post.h"

namespace pelnor {

namespace detail {
struct PostHolder {
  QtMainThreadPost post;
};
}  // namespace detail

class ProductDriver final : private detail::PostHolder, public BotDriver {
 public:
  // `options.Post` and an empty `options.AccountLockPrefix` are the product's own.
  ProductDriver(BrainInUse& brain, BotEvents& events, ConnectionFieldsSource fields,
                DriverOptions options = {});
};

}  // namespace pelnor
