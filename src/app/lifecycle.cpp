// Start-up, single instance, the idle watchdog and the quit endpoint.
#include "app/lifecycle.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "app/guard.h"
#include "app/http.h"
#include "app/routes.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "upload/job.h"
#include "watermark/watermark.h"

namespace lumaro::app {
namespace {

std::atomic<int64_t> gLastSeen{0};

// One thread per connection: a folder dialog or a long watermark download must never keep the
// once-a-second state poll waiting for a pool slot. `shutdown` waits for the running tasks so an
// in-process server can be destroyed safely.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++active_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int active_ = 0;
};

void listenerOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  // Exclusive: no other program may bind the port beside us.
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  // Rebinding right after a restart is fine; sharing a live port (SO_REUSEPORT) is not.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

}  // namespace

void touchLastSeen(platform::Clock& clock) { gLastSeen.store(clock.unixSeconds()); }
int64_t lastSeen() { return gLastSeen.load(); }

bool idleExpired(int64_t nowSeconds, int64_t lastSeenSeconds, bool jobRunning) {
  return !jobRunning && nowSeconds - lastSeenSeconds > kIdleLimitSeconds;
}

void runWatchdog(platform::Clock& clock, const std::function<void()>& exit) {
  for (;;) {
    clock.sleepFor(std::chrono::seconds(kWatchdogPeriodSeconds));
    bool running = false;
    {
      std::lock_guard lock(upload::jobLock());
      running = upload::job().Running;
    }
    if (idleExpired(clock.unixSeconds(), lastSeen(), running)) {
      exit();
      return;
    }
  }
}

std::unique_ptr<httplib::Server> makeServer() {
  auto svr = std::make_unique<httplib::Server>();
  svr->new_task_queue = [] { return new ThreadPerConnection; };
  svr->set_socket_options(listenerOptions);
  // Replies go out as headers then body; without this, a kept-alive connection waits out the
  // peer's delayed acknowledgement (some 40 ms) on every state poll.
  svr->set_tcp_nodelay(true);
  svr->set_pre_routing_handler(guardLocal);
  // Every method reaches the route table; the handlers decide what to read.
  const httplib::Server::Handler route = routeRequest;
  svr->Get(".*", route).Post(".*", route).Put(".*", route);
  svr->Patch(".*", route).Delete(".*", route).Options(".*", route);
  return svr;
}

void handleQuit(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"ok", true}});
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::exitNow(0);
  }).detach();
}

void runApp() {
  platform::tuneAllocator();
  settings::loadCfg();
  watermark::loadWMCache();

  auto svr = makeServer();
  if (!svr->bind_to_port(kListenHost, kListenPort)) {
    platform::openBrowser(kPageURL);
    platform::exitNow(0);
  }

  platform::Clock& clock = platform::systemClock();
  touchLastSeen(clock);
  std::thread([&clock] { runWatchdog(clock, [] { platform::exitNow(0); }); }).detach();
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::openBrowser(kPageURL);
  }).detach();

  svr->listen_after_bind();
  platform::exitNow(0);
}

}  // namespace lumaro::app
