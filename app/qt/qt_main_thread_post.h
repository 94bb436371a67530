#pragma once
// MainThreadPost on the Qt event loop: work runs from the event loop of the
// thread that created the poster (needs a QCoreApplication by the time it
// runs). Post may be called on any thread; work still queued when the poster
// is destroyed is dropped.

#include <functional>
#include <memory>

#include "app/bot/main_thread_post.h"

class QObject;

namespace pelnor {

class QtMainThreadPost final : public MainThreadPost {
 public:
  QtMainThreadPost();
  ~QtMainThreadPost() override;
  void Post(std::function<void()> work) override;

 private:
  std::unique_ptr<QObject> context_;
};

}  // namespace pelnor
