// The one seam for time: waits and "now" go through a Clock so tests never sleep for real.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumaro::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t unixMillis() = 0;
  virtual void sleepFor(std::chrono::milliseconds d) = 0;
  int64_t unixSeconds() { return unixMillis() / 1000; }
};

/// The real wall clock and real sleeps.
Clock& systemClock();

}  // namespace lumaro::platform
