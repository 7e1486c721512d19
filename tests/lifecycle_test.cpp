/*
 * Tests the idle shutdown rule, the watchdog loop that applies it, the JSON reply writer and the
 * /api/state endpoint. The watchdog tests drive a fake clock whose sleep hook counts ticks and
 * clears the shared upload job's Running flag under jobLock. The server tests start a local server
 * and check whether a poll refreshes the last-seen time.
 */
#include "app/lifecycle.h"

#include "app/http.h"
#include "support/fake_clock.h"
#include "support/test_server.h"
#include "upload/job.h"

#include <gtest/gtest.h>

namespace lumaro::app {
namespace {

// idleExpired(now, lastSeen, running): more than 900 seconds since the last poll ends the app,
// unless a job is running.
TEST(Lifecycle, IdleDecision) {
  EXPECT_FALSE(idleExpired(1900, 1000, false));  // exactly 900 s: still alive
  EXPECT_TRUE(idleExpired(1901, 1000, false));
  EXPECT_FALSE(idleExpired(1000 + 3600, 1000, true));  // a running job keeps it alive
}

TEST(Lifecycle, WatchdogEndsAtTheFirstTickPastTheLimitAndNeverDuringAJob) {
  testing::FakeClock clock;
  touchLastSeen(clock);
  {
    std::lock_guard lock(upload::jobLock());
    upload::job().Running = true;
  }
  int ticks = 0;
  // Each fake sleep is one watchdog tick; at the 60th, an hour in, the job stops, and the check
  // after that same tick already finds 3600 s without a poll.
  clock.onSleep = [&](std::chrono::milliseconds) {
    ++ticks;
    if (ticks == 60) {  // the job ends after an hour
      std::lock_guard lock(upload::jobLock());
      upload::job().Running = false;
    }
  };
  bool exited = false;
  runWatchdog(clock, [&] { exited = true; });
  EXPECT_TRUE(exited);
  EXPECT_EQ(ticks, 60);
  // Every wait is a full minute.
  for (int64_t ms : clock.sleeps()) EXPECT_EQ(ms, 60000);

  // Without a job and without polls: 15 ticks is exactly 900 s, the 16th ends it.
  testing::FakeClock idle;
  touchLastSeen(idle);
  ticks = 0;
  idle.onSleep = [&](std::chrono::milliseconds) { ++ticks; };
  runWatchdog(idle, [] {});
  EXPECT_EQ(ticks, 16);
}

TEST(Lifecycle, WriteJSONEscapesAndEndsWithALineFeed) {
  httplib::Response res;
  writeJSON(res, json::Json{{"b", "<x>"}, {"a", "&"}});
  EXPECT_EQ(res.body, "{\"a\":\"\\u0026\",\"b\":\"\\u003cx\\u003e\"}\n");
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
}

TEST(Lifecycle, StateReplyShapeBeforeAnyJob) {
  testing::LocalServer server;
  auto c = server.pageClient();
  // The state endpoint answers a POST with a text body as it would a GET.
  auto r = c->Post("/api/state", "ignored", "text/plain");  // any method, any body
  ASSERT_TRUE(r);
  const auto v = json::parse(r->body);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // "paired" is the first key of the reply.
  EXPECT_EQ(r->body.substr(0, 10), "{\"paired\":");
  EXPECT_EQ(r->body.back(), '\n');
  EXPECT_FALSE(v["paired"].get<bool>());
  EXPECT_FALSE(v["wm"].get<bool>());
  EXPECT_GE(v["cpu"].get<int>(), 1);
  const auto& job = v["job"];
  // With no job yet, the job object lists its fields in this fixed order, with its error list as
  // null rather than an empty array.
  EXPECT_EQ(r->body.find("\"job\":{\"running\":false,\"total\":0,\"done\":0,\"failed\":0,\"skipped\":0,"
                         "\"current\":\"\",\"gallery\":\"\",\"title\":\"\",\"link\":\"\",\"errors\":null,"
                         "\"started\":0,\"finished\":0,\"bytes\":0}") != std::string::npos,
            true)
      << r->body;
  EXPECT_TRUE(job["errors"].is_null());
}

TEST(Lifecycle, StatePollRefreshesLastSeenButARefusedOneDoesNot) {
  testing::LocalServer server;
  testing::FakeClock old(1'000'000);
  touchLastSeen(old);
  // A bare request without the page client's setup is refused, so last-seen stays at the fake
  // clock's 1'000'000, which reads back as 1000.
  testing::rawExchange(server.port(), "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:47312\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(lastSeen(), 1000);
  auto c = server.pageClient();
  // An accepted poll moves last-seen past that old value.
  ASSERT_TRUE(c->Get("/api/state"));
  EXPECT_GT(lastSeen(), 1000);
}

}  // namespace
}  // namespace lumaro::app
