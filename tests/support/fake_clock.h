// A clock whose sleeps only move its own time forward.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace lumaro::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(int64_t startMillis = 1'700'000'000'000) : now_(startMillis) {}
  int64_t unixMillis() override { return now_.load(); }
  void sleepFor(std::chrono::milliseconds d) override {
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d.count());
    }
    if (onSleep) onSleep(d);
    now_ += d.count();
  }
  void advance(int64_t ms) { now_ += ms; }
  std::vector<int64_t> sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  /// Runs inside every sleep, before time moves on (for tests that act "during" a wait).
  std::function<void(std::chrono::milliseconds)> onSleep;

 private:
  std::atomic<int64_t> now_;
  std::mutex mu_;
  std::vector<int64_t> sleeps_;
};

}  // namespace lumaro::testing
