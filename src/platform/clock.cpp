// The real clock.
#include "platform/clock.h"

#include <thread>

namespace lumaro::platform {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t unixMillis() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  void sleepFor(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& systemClock() {
  // A function-local static is built once, on the first call and thread-safely, so every caller
  // shares this one clock for the whole process.
  static SystemClock clock;
  return clock;
}

}  // namespace lumaro::platform
