// The service client against the stand-in service: framing, JSON exchange, failures, limits.
#include "service/service.h"

#include "devservice.h"
#include "service/multipart.h"
#include "settings/settings.h"
#include "support/fake_jpeg.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lumaro::service {
namespace {

using devservice::Answer;
using devservice::DevService;
using json::Json;

// Builds a scripted reply for DevService; the content type defaults to JSON.
Answer answer(int status, std::string body, std::string contentType = "application/json") {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

// Taken under settingsLock because the client reads Server and Token from the shared config on
// each request; the tests change them between calls.
void setAccount(const std::string& server, const std::string& token) {
  std::lock_guard lock(settings::settingsLock());
  settings::config().Server = server;
  settings::config().Token = token;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // start() returns the listening port, so a value above zero means the service is up.
    ASSERT_GT(svc_.start(), 0);
    // An empty token makes every test start unauthenticated.
    setAccount(svc_.baseUrl(), "");
  }
  // Time limits are process-wide, so resetting them here keeps a short limit from leaking into
  // later tests.
  void TearDown() override { setTimeLimits({}); }

  DevService svc_;
};

TEST_F(ServiceTest, HeadersFollowTheTokenAndTheContentType) {
  Json reply;
  // With an empty token no Authorization header goes out and the service answers 401.
  EXPECT_EQ(401, apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  setAccount(svc_.baseUrl(), std::string(devservice::kDemoToken));
  EXPECT_EQ(200, apiJSON("GET", "/api/galleries", nullptr, &reply).status);
  EXPECT_TRUE(reply.contains("gals"));
  Result<Response> wm = apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  ASSERT_TRUE(wm.ok()) << wm.error().text();
  EXPECT_EQ(200, wm->status);
  EXPECT_EQ("application/json", wm->contentType);

  const auto got = svc_.received();
  ASSERT_EQ(3u, got.size());
  // Request 0 was sent with the empty token; requests 1 and 2 with the demo token.
  EXPECT_EQ(0u, got[0].headerCount("Authorization"));
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(1u, got[i].headerCount("Authorization"));
    EXPECT_EQ("Bearer demo-token", got[i].header("Authorization"));
  }
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ("/api/galleries", got[i].target);
    // apiJSON sends a JSON content type even with no body, and the body stays empty.
    EXPECT_EQ(1u, got[i].headerCount("Content-Type"));
    EXPECT_EQ("application/json", got[i].header("Content-Type"));
    EXPECT_EQ("", got[i].body);
  }
  EXPECT_EQ("/api/uploader/wm?v=2", got[2].target);
  // apiReq with an empty content type sends no Content-Type header at all.
  EXPECT_EQ(0u, got[2].headerCount("Content-Type"));
  for (const auto& r : got) {
    EXPECT_EQ(1u, r.headerCount("User-Agent"));
    EXPECT_EQ("LumaroUploader/1.0", r.header("User-Agent"));
    EXPECT_EQ(0u, r.headerCount("Cookie"));
  }
}

TEST_F(ServiceTest, JsonBodyIsCompactAndHtmlSafe) {
  setAccount(svc_.baseUrl(), std::string(devservice::kDemoToken));
  const Json gallery = {{"t", "<Fiesta & Baile>"}, {"price", 1500}, {"priv", false}};
  Json reply;
  ASSERT_EQ(200, apiJSON("POST", "/api/galleries", &gallery, &reply).status);
  EXPECT_EQ("g1", reply["gal"]["id"]);
  const auto got = svc_.received("newgallery");
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(R"({"price":1500,"priv":false,"t":"\u003cFiesta \u0026 Baile\u003e"})", got[0].body);
}

TEST_F(ServiceTest, ReplyIsReadWhateverTheStatusButOnlyWhenJson) {
  // The two scripted answers are expected to be served to the next two requests in the order they
  // were queued.
  svc_.script("newgallery", answer(403, R"({"error":"limit"})"));
  svc_.script("newgallery", answer(502, "<html>bad gateway</html>", "text/html"));
  const Json request = {{"t", "x"}};
  Json reply = {{"kept", true}};
  EXPECT_EQ(403, apiJSON("POST", "/api/galleries", &request, &reply).status);
  // A non-2xx reply that is JSON still replaces the caller's reply.
  EXPECT_EQ(Json({{"error", "limit"}}), reply);
  reply = {{"kept", true}};
  const ApiStatus s = apiJSON("POST", "/api/galleries", &request, &reply);
  EXPECT_EQ(502, s.status);
  // An HTML 502 is not an error: the status is returned, error stays unset and reply keeps its old
  // value.
  EXPECT_FALSE(s.error);
  EXPECT_EQ(Json({{"kept", true}}), reply);
}

TEST(ServiceFailure, TransportFailuresGiveStatusZeroAndTheClientsText) {
  int closedPort = 0;
  {
    // The service is destroyed at the end of this block, so nothing listens on closedPort
    // afterwards.
    DevService gone;
    closedPort = gone.start();
  }
  const std::string servers[] = {
      "http://127.0.0.1:" + std::to_string(closedPort),  // nothing listens
      "http://exa mple.com",                             // cannot be parsed
      "no scheme at all",
  };
  for (const std::string& server : servers) {
    setAccount(server, "t");
    Json reply = {{"kept", true}};
    const ApiStatus s = apiJSON("GET", "/api/galleries", nullptr, &reply);
    EXPECT_EQ(0, s.status) << server;
    EXPECT_TRUE(s.error) << server;
    EXPECT_FALSE(s.error.text().empty()) << server;
    // On a transport failure the reply is left exactly as the caller had it.
    EXPECT_EQ(Json({{"kept", true}}), reply) << server;
    EXPECT_FALSE(apiReq("GET", "/api/uploader/wm?v=2", nullptr, "").ok()) << server;
  }
}

TEST_F(ServiceTest, HeaderValueWithALineBreakIsNeverSent) {
  // A CR LF in the token would start a new header line. The client rejects it before sending, so
  // the service records no request.
  setAccount(svc_.baseUrl(), "demo-token\r\nX-Injected: 1");
  const ApiStatus s = apiJSON("GET", "/api/galleries", nullptr, nullptr);
  EXPECT_EQ(0, s.status);
  EXPECT_TRUE(s.error);
  EXPECT_TRUE(svc_.received().empty());
}

TEST_F(ServiceTest, DroppedConnectionIsATransportFailure) {
  Answer drop;
  drop.drop = true;
  svc_.script("wm", drop);
  Result<Response> r = apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  EXPECT_FALSE(r.ok());
  // And on a connection already in use.
  EXPECT_TRUE(apiReq("GET", "/api/uploader/wm?v=2", nullptr, "").ok());
  // This drop follows a successful request, so it hits a connection the client has already used.
  svc_.script("wm", drop);
  r = apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(3u, svc_.received("wm").size());  // no quiet retry behind the caller's back
}

TEST_F(ServiceTest, StalledServerTripsTheInactivityLimit) {
  // Both limits are one second, far below the scripted 30-second delay, so the request must fail
  // instead of waiting it out.
  setTimeLimits({std::chrono::seconds(1), std::chrono::seconds(1)});
  Answer stall;
  stall.delayMs = 30'000;
  svc_.script("wm", stall);
  Result<Response> r = apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().text().empty());
}

TEST_F(ServiceTest, PhotoUploadArrivesIntact) {
  setAccount(svc_.baseUrl(), std::string(devservice::kDemoToken));
  const std::string gallery = "a&b #c ñ";
  // The gallery id contains &, #, a space and ñ, so photoPath must encode it for the service to
  // read back the same id.
  ASSERT_EQ(gallery, svc_.createGallery("Boda", false, gallery));
  // Big enough that a client would normally ask for "100-continue" first.
  Result<std::string> boundary = newBoundary();
  ASSERT_TRUE(boundary.ok());
  std::string full = testing::fakeJpeg(2400, 1600, 300'000);
  // Scan data that looks almost like a part boundary must pass through untouched.
  full.insert(full.size() - 2, "\r\n--" + boundary->substr(0, 59) + "\r\n--\0\r\n");
  const std::string preview = testing::fakeJpeg(1200, 800);
  const Form form = buildPhotoForm(boundary.value(), full, preview, "", 2400, 1600);
  Result<Response> r = apiReq("POST", photoPath(gallery), &form.body, form.contentType);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(200, r->status) << r->body;

  const auto got = svc_.received("photos");
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(gallery, got[0].gallery);
  // No Expect header means the body is sent at once, without waiting for a 100-continue answer.
  EXPECT_EQ(0u, got[0].headerCount("Expect"));
  EXPECT_EQ(form.contentType, got[0].header("Content-Type"));
  ASSERT_EQ(5u, got[0].parts.size());
  const char* names[] = {"o", "p", "sc", "w", "h"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(names[i], got[0].parts[i].name);
  EXPECT_EQ("o.jpg", got[0].parts[0].fileName);
  EXPECT_EQ("p.jpg", got[0].parts[1].fileName);
  EXPECT_EQ(full.size(), got[0].parts[0].size);
  // The form was built with an empty scene, yet the service records Fotos.
  EXPECT_EQ("Fotos", got[0].sc);
  const auto kept = svc_.photos(gallery);
  ASSERT_EQ(1u, kept.size());
  // Both files must arrive byte for byte as sent.
  EXPECT_EQ(full, kept[0].full);
  EXPECT_EQ(preview, kept[0].preview);
}

TEST_F(ServiceTest, ConcurrentRequestsShareTheClient) {
  setAccount(svc_.baseUrl(), std::string(devservice::kDemoToken));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Four threads with five requests each; all 20 must get 200 through the one shared client.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ok] {
      for (int i = 0; i < 5; ++i)
        ok += apiJSON("GET", "/api/galleries", nullptr, nullptr).status == 200;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(20, ok.load());
}

}  // namespace
}  // namespace lumaro::service
