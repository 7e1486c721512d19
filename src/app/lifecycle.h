// Start-up, the idle watchdog, the last-seen time and the quit endpoint.
#pragma once

#include <cstdint>
#include <memory>

#include <httplib.h>

#include "platform/clock.h"

namespace lumaro::app {

inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr int kListenPort = 47312;
inline constexpr const char* kPageURL = "http://127.0.0.1:47312/";
inline constexpr int64_t kIdleLimitSeconds = 900;
inline constexpr int64_t kWatchdogPeriodSeconds = 60;

/// The Unix second of the last state poll (or of start-up).
void touchLastSeen(platform::Clock& clock);
int64_t lastSeen();

/// True when the watchdog must end the process at this tick.
bool idleExpired(int64_t nowSeconds, int64_t lastSeenSeconds, bool jobRunning);

/// The watchdog loop: every period, reads the job's Running flag and calls `exit` once idle.
/// Returns only after `exit` returned (tests) or never (the real process ends in `exit`).
void runWatchdog(platform::Clock& clock, const std::function<void()>& exit);

/// The server with the guard, the route table and a thread per connection, not yet bound.
std::unique_ptr<httplib::Server> makeServer();

/// The program: start-up steps, then serve. Never returns.
[[noreturn]] void runApp();

}  // namespace lumaro::app
