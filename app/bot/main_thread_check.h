#pragma once
// The bot driver's handlers run on the main thread only: a check made there,
// which stops the program when called on another (in debug builds and in the
// sanitizer builds, which keep NDEBUG; a no-op otherwise).

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pelnor {

class MainThreadCheck {
 public:
  // Construct on the main thread.
  MainThreadCheck() = default;

  void operator()() const {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (std::this_thread::get_id() != owner_) {
      std::fputs("BotDriver: handler called off the main thread\n", stderr);
      std::abort();
    }
#endif
  }

 private:
  [[maybe_unused]] const std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace pelnor
