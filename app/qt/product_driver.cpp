#include "app/qt/product_driver.h"

#include <memory>
#include <utility>

#include "app/bot/driver_icq_client.h"
#include "app/qt/driver_qt_timer.h"

namespace pelnor {
namespace {

DriverOptions Product(DriverOptions options, MainThreadPost& post) {
  // The product's bots share one lock name space; tests pass their own.
  if (options.AccountLockPrefix.empty()) options.AccountLockPrefix = "pelnor";
  if (options.Post == nullptr) options.Post = &post;
  return options;
}

}  // namespace

ProductDriver::ProductDriver(BrainInUse& brain, BotEvents& events, ConnectionFieldsSource fields,
                             DriverOptions options)
    : BotDriver(brain, events, std::move(fields), std::make_unique<TicqDriverClient>(),
                QtDriverTimer::Factory(), Product(std::move(options), post)) {}

}  // namespace pelnor
