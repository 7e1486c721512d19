/*
 * Tests uploadOne against the service held by env. Each test queues scripted answers on the
 * "photos" endpoint and calls uploadOne with a stop token, the gallery id, a file item, the
 * watermark flag and a clock that records its sleeps. It then checks the number of requests that
 * arrived, the waits that were taken, the returned error text and the job's byte counter. SetUp
 * installs the demo token, creates a fresh gallery, writes a 64x48 JPEG into the scene folder
 * "Largada" and clears the shared job under its lock.
 */
#include "upload/upload_one.h"

#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/photos.h"

#include <gtest/gtest.h>

namespace lumaro::upload {
namespace {

using devservice::Answer;

class UploadOne : public ::testing::Test {
 protected:
  void SetUp() override {
    env.setToken(std::string(devservice::kDemoToken));
    gallery = env.service.createGallery("Carrera", false);
    photo = {testing::writeJPEG(photos, "Largada/a.jpg", 64, 48).string(), "Largada", 0};
    std::lock_guard lock(jobLock());
    job() = Job{};
  }
  // Passes the fixture's own stop source and clock, so a stop request or a sleep hook set earlier
  // in a test carries over into every later call in that test.
  Error upload(const FileItem& p, bool watermark = false) {
    return uploadOne(stop.get_token(), gallery, p, watermark, clock);
  }
  // Reads the shared job's byte counter under jobLock, the same lock SetUp takes to clear it. A
  // success must raise the counter, and a failure must leave it unchanged.
  int64_t bytes() {
    std::lock_guard lock(jobLock());
    return job().Bytes;
  }

  testing::AppEnv env;
  testing::TempDir photos;
  testing::FakeClock clock;
  std::stop_source stop;
  std::string gallery;
  FileItem photo;
};

// Scripted answers are used in order, and once the queue is empty the service answers normally.
// That is why three drops give four requests. After four 500s the clock records four waits (1000,
// 3000, 5000, 7000), so a wait also follows the last failed attempt before its error is returned.
// Only the lowercase "limit" text on a 400 ends the retries.
TEST_F(UploadOne, RetryTable) {
  // A scripted drop makes the service shut the connection without an answer, which counts as a
  // transport failure rather than a status.
  const Answer drop{0, "", "", 0, true};
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    size_t requests;
    std::vector<int64_t> waits;
    std::string error;  // "" for success
  } cases[] = {
      {"500 every time", {{500, R"({"error":"boom"})"}, {500, "{}"}, {500, "x"}, {500, R"({"Error":"boom"})"}},
       4, {1000, 3000, 5000, 7000}, "el servidor respondió 500 boom"},
      {"500 without a text", {{500, "{}"}, {500, "{}"}, {500, "{}"}, {500, "{}"}}, 4,
       {1000, 3000, 5000, 7000}, "el servidor respondió 500 "},
      {"401 is final", {{401, R"({"error":"token"})"}}, 1, {}, "el servidor respondió 401 token"},
      {"404 is final", {{404, "{}"}}, 1, {}, "el servidor respondió 404 "},
      {"400 limit is final", {{400, R"({"error":"limit"})"}}, 1, {}, "el servidor respondió 400 limit"},
      {"400 Limit is retried", {{400, R"({"error":"Limit"})"}, {400, R"({"error":"Limit"})"}, {400, R"({"error":"Limit"})"}, {400, R"({"error":"Limit"})"}},
       4, {1000, 3000, 5000, 7000}, "el servidor respondió 400 Limit"},
      {"201 is a failed attempt", {{201, "{}"}}, 2, {1000}, ""},
      {"three transport failures, then 200", {drop, drop, drop}, 4, {1000, 3000, 5000}, ""},
  };
  for (const auto& c : cases) {
    env.service.clearReceived();
    for (const Answer& a : c.answers) env.service.script("photos", a);
    // Each case gets a new clock, so sleeps() holds only that case's waits.
    testing::FakeClock fresh;
    const int64_t before = bytes();
    const Error err = uploadOne(stop.get_token(), gallery, photo, false, fresh);
    EXPECT_EQ(env.service.received("photos").size(), c.requests) << c.what;
    EXPECT_EQ(fresh.sleeps(), c.waits) << c.what;
    EXPECT_EQ(err.text(), c.error) << c.what;
    EXPECT_EQ(bool(err), !c.error.empty()) << c.what;
    if (c.error.empty()) {
      EXPECT_GT(bytes(), before) << c.what;
      EXPECT_EQ(env.service.photos(gallery).size(), 1u) << c.what;
    } else {
      EXPECT_EQ(bytes(), before) << c.what;
    }
    // reset also removes the galleries, so a new one is made for the next case. The job's bytes
    // are never reset, which is why each case compares against its own starting value.
    env.service.reset();
    gallery = env.service.createGallery("Carrera", false);
  }
}

TEST_F(UploadOne, CancellationStopsAtTheNextAttemptCheck) {
  for (int i = 0; i < 4; ++i) env.service.script("photos", {500, "{}"});
  // Cancelled during the wait after the second attempt: the third never goes out.
  clock.onSleep = [&](std::chrono::milliseconds d) {
    // The 3000 ms wait is the second one, so stopping here means the check before the third
    // attempt returns the cancelled error.
    if (d.count() == 3000) stop.request_stop();
  };
  const Error err = upload(photo);
  EXPECT_TRUE(err.is(cancelledError()));
  EXPECT_EQ(env.service.received("photos").size(), 2u);

  // Cancelled during the wait after the fourth: that attempt's error is returned.
  std::stop_source late;
  // A separate stop source and clock, so the first half's stop request and sleep hook do not
  // affect this call.
  testing::FakeClock lateClock;
  for (int i = 0; i < 4; ++i) env.service.script("photos", {500, R"({"error":"x"})"});
  lateClock.onSleep = [&](std::chrono::milliseconds d) {
    if (d.count() == 7000) late.request_stop();
  };
  // Stopping during the wait after the last attempt still returns that attempt's server error, not
  // the cancelled error.
  EXPECT_EQ(uploadOne(late.get_token(), gallery, photo, false, lateClock).text(), "el servidor respondió 500 x");
}

// A file item with an empty scene is sent with the scene "Fotos", and w and h carry the full
// image's size, here 30x20.
TEST_F(UploadOne, FormFieldsAndScenes) {
  const FileItem top{testing::writeJPEG(photos, "b.jpg", 30, 20).string(), "", 0};
  ASSERT_FALSE(upload(top));
  ASSERT_FALSE(upload(photo));
  const auto got = env.service.received("photos");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].sc, "Fotos");
  EXPECT_EQ(got[0].w, "30");
  EXPECT_EQ(got[0].h, "20");
  EXPECT_EQ(got[1].sc, "Largada");
  // The service requires exactly the parts o, p, sc, w and h in this order, with these two file
  // names.
  ASSERT_EQ(got[1].parts.size(), 5u);
  EXPECT_EQ(got[1].parts[0].fileName, "o.jpg");
  EXPECT_EQ(got[1].parts[1].fileName, "p.jpg");
  EXPECT_EQ(got[1].gallery, gallery);
}

// Each of these fails before any request is made: bytes that do not decode as a JPEG, a path that
// does not exist, and a watermark requested after setWM(nullptr) left no set published.
TEST_F(UploadOne, PhotosThatCannotBeMadeAreNeverSent) {
  const FileItem bad{photos.write("x.jpg", "GIF89a").string(), "", 6};
  EXPECT_EQ(upload(bad).text(), "no se pudo leer la imagen");
  EXPECT_EQ(upload({photos.str() + "/missing.jpg", "", 0}).text(), "no se pudo leer la imagen");
  watermark::setWM(nullptr);
  EXPECT_EQ(upload(photo, /*watermark=*/true).text(), "no se subió porque falta la marca de agua");
  EXPECT_TRUE(env.service.received("photos").empty());
}

}  // namespace
}  // namespace lumaro::upload
