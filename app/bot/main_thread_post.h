#pragma once
// Hands work from any thread to the main thread, behind a small seam: the
// product queues it on the Qt event loop (QtMainThreadPost, app/qt), tests run
// it when they choose (ManualPost).
//
// Threading: Post may be called on any thread; the work runs on the main
// thread. Lifetime: work still queued when the poster is destroyed is dropped,
// so it may use what lives as long as the poster; the poster must outlive every
// thread that posts to it.

#include <functional>
#include <mutex>
#include <vector>

namespace pelnor {

class MainThreadPost {
 public:
  MainThreadPost() = default;
  MainThreadPost(const MainThreadPost&) = delete;
  MainThreadPost& operator=(const MainThreadPost&) = delete;
  virtual ~MainThreadPost() = default;

  virtual void Post(std::function<void()> work) = 0;
};

// Keeps the work until RunPending, which runs it on the caller's thread.
class ManualPost final : public MainThreadPost {
 public:
  void Post(std::function<void()> work) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(work));
  }
  // Runs what was posted so far, in order; returns how many ran.
  std::size_t RunPending() {
    std::vector<std::function<void()>> work;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work.swap(pending_);
    }
    for (auto& w : work) w();
    return work.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace pelnor
