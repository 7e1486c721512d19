/*
 * Tests for the job endpoints: scan, start, cancel, open and pick. Each test starts paired, with a
 * photo folder holding two files that are not images and with the watermark set cleared, so any
 * job that starts fails every photo at once. start() posts the request and then polls the shared
 * job state until neither Running nor Starting is set, and TearDown does the same, so no job
 * outlives its test. The fake service records each request by name, which lets the tests count
 * watermark downloads and gallery creations.
 */
#include "platform/files.h"
#include "support/app_env.h"
#include "support/test_server.h"

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace lumaro::app {
namespace {

using devservice::Answer;

// These must match the app's user texts character for character.
constexpr const char* kNoPhotos = "No encontramos fotos JPG o PNG en esa carpeta";
constexpr const char* kNoWatermark =
    "No pudimos cargar tu marca de agua, así que no subimos nada para que tus fotos no queden sin "
    "protección. Generá un código nuevo desde tu panel en Lumaro y volvé a vincular el uploader.";

class JobsApi : public ::testing::Test {
 protected:
  void SetUp() override {
    env.setToken(std::string(devservice::kDemoToken));
    // Files that are not images make every job end at once without uploading.
    photos.write("Evento/a.jpg", "not an image");
    photos.write("Evento/Llegada/b.png", "not an image either");
    // The watermark set is process-wide and would otherwise carry over between tests.
    watermark::setWM(nullptr);
  }
  void TearDown() override { waitForJobEnd(); }

  json::Json call(const std::string& name, const json::Json& body) {
    auto r = server.pageClient()->Post("/api/" + name, body.dump(), "application/json");
    EXPECT_TRUE(r);
    return r ? json::parse(r->body) : json::Json();
  }
  json::Json start(json::Json body) {
    // Fills in the test folder unless a case supplies its own path.
    if (!body.contains("path")) body["path"] = folder();
    const auto reply = call("start", body);
    waitForJobEnd();
    return reply;
  }
  // Polls every 5 ms under jobLock with no timeout, so a job that never ends hangs the test.
  static void waitForJobEnd() {
    for (;;) {
      {
        std::lock_guard lock(upload::jobLock());
        if (!upload::job().Running && !upload::job().Starting) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Scenes come from first-level subfolders of Evento, so a.jpg is in scene "" and b.png in scene
  // "Llegada".
  std::string folder() const { return photos.str() + "/Evento"; }
  size_t downloads() { return env.service.received("wm").size(); }
  size_t creations() { return env.service.received("newgallery").size(); }

  testing::AppEnv env;
  testing::TempDir photos;
  testing::LocalServer server;
};

TEST_F(JobsApi, ScanSummarisesTheFolder) {
  EXPECT_EQ(call("scan", {{"path", photos.str() + "/nada"}}), (json::Json{{"error", "No encontramos esa carpeta"}}));
  std::filesystem::create_directory(photos.path() / "vacia");
  EXPECT_EQ(call("scan", {{"path", photos.str() + "/vacia"}}),
            (json::Json{{"count", 0}, {"bytes", 0}, {"scenes", json::Json::object()}}));
  // bytes 31 is 12 + 19, the lengths of the two files' texts. The key "PATH" is accepted like
  // "path".
  EXPECT_EQ(call("scan", {{"PATH", folder()}}),
            (json::Json{{"count", 2}, {"bytes", 31}, {"scenes", {{"", 1}, {"Llegada", 1}}}}));
}

TEST_F(JobsApi, StartDecidesPrivacyAndTheWatermarkDownload) {
  env.service.createGallery("Vieja", false, "g-old");
  struct Case {
    const char* what;
    json::Json body;
    bool downloads;
  } cases[] = {
      {"new gallery, private inside new", {{"new", {{"t", "A"}, {"priv", true}}}}, false},
      {"top-level private, new says public", {{"priv", true}, {"new", {{"t", "A"}, {"priv", false}}}}, true},
      {"priv inside new as a string", {{"new", {{"t", "A"}, {"priv", "true"}}}}, true},
      {"priv inside new spelled Priv", {{"priv", true}, {"new", {{"t", "A"}, {"Priv", false}}}}, false},
      {"existing gallery ignores new.priv", {{"gallery", "g-old"}, {"priv", false}, {"new", {{"priv", true}}}}, true},
  };
  // From the cases: a new gallery is private when new.priv is the boolean true. A string "true" is
  // not taken as private. A misspelled key falls back to the top-level priv, and an existing
  // gallery uses the top-level priv only. Only a job judged public downloads the watermark.
  for (const auto& c : cases) {
    const size_t before = downloads();
    const auto reply = start(c.body);
    // Downloads are counted before and after, since earlier cases add to the same log.
    EXPECT_EQ(downloads() - before, c.downloads ? 1u : 0u) << c.what;
    ASSERT_TRUE(reply.contains("ok")) << c.what << ": " << reply.dump();
  }
}

TEST_F(JobsApi, StartRefusals) {
  // A running job is refused before anything else happens.
  {
    std::lock_guard lock(upload::jobLock());
    // Setting Running by hand makes the app see a job in progress.
    upload::job().Running = true;
  }
  EXPECT_EQ(call("start", {{"path", folder()}}), (json::Json{{"error", "Ya hay una subida en curso"}}));
  {
    std::lock_guard lock(upload::jobLock());
    upload::job().Running = false;
  }
  // The busy refusal comes before any watermark download.
  EXPECT_EQ(downloads(), 0u);

  std::filesystem::create_directory(photos.path() / "vacia");
  // A missing folder and an empty one give the same no-photos answer.
  EXPECT_EQ(start({{"path", photos.str() + "/nada"}}), (json::Json{{"error", kNoPhotos}}));
  EXPECT_EQ(start({{"path", photos.str() + "/vacia"}}), (json::Json{{"error", kNoPhotos}}));

  // No watermark set from the service and none cached: refused, and no gallery is created.
  env.service.script("wm", {404, "{}"});
  EXPECT_EQ(start({{"new", {{"t", "A"}}}}), (json::Json{{"error", kNoWatermark}}));
  // Without a watermark the job is refused before any gallery is created.
  EXPECT_EQ(creations(), 0u);

  struct Case {
    Answer answer;
    const char* error;
  } cases[] = {
      {{403, R"({"error":"limit"})"}, "Llegaste al límite de galerías de tu plan"},
      {{200, R"({"error":"limit"})"}, "Llegaste al límite de galerías de tu plan"},
      {{403, R"({"error":"Limit"})"}, "No pudimos crear la galería"},
      {{403, R"({"error":"limit "})"}, "No pudimos crear la galería"},
      {{200, R"({"gal":{"id":"","t":"A"}})"}, "No pudimos crear la galería"},
      {{0, "", "", 0, true}, "No pudimos crear la galería"},
  };
  // Only the exact text "limit" in the error member, with either 403 or 200, maps to the
  // plan-limit text. Different case, a trailing space, an empty id or a connection failure give
  // the generic text.
  for (const auto& c : cases) {
    env.service.script("newgallery", c.answer);
    EXPECT_EQ(start({{"new", {{"t", "A"}, {"priv", true}}}}), (json::Json{{"error", c.error}})) << c.answer.body;
  }
}

TEST_F(JobsApi, StartCreatesTheGalleryAndHandsTheJobToTheRunner) {
  auto reply = start({{"new", {{"t", "Carrera <10K>"}, {"price", 5000}, {"priv", true}, {"k", "running"}}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string id = reply["gallery"];
  EXPECT_EQ(env.service.received("newgallery").back().body,
            R"({"k":"running","price":5000,"priv":true,"t":"Carrera \u003c10K\u003e"})");
  std::lock_guard lock(upload::jobLock());
  const upload::Job& j = upload::job();
  EXPECT_EQ(j.Gallery, id);
  EXPECT_EQ(j.Title, "Carrera <10K>");
  EXPECT_EQ(j.Total, 2);
  EXPECT_EQ(j.Failed, 2);  // the files are not images
  auto errors = j.Errors;  // two workers: either may record first
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{"a.jpg: no se pudo leer la imagen",
                                              "b.png: no se pudo leer la imagen"}));
  // The link is the service base URL, then "/#galeria/", then the new id.
  EXPECT_EQ(j.Link, env.service.baseUrl() + "/#galeria/" + id);
}

TEST_F(JobsApi, ExistingGalleryWithoutNewHasAnEmptyTitle) {
  env.service.createGallery("Vieja", true, "g-old");
  EXPECT_EQ(start({{"gallery", "g-old"}, {"priv", true}}), (json::Json{{"ok", true}, {"gallery", "g-old"}}));
  std::lock_guard lock(upload::jobLock());
  // Without a "new" object the title stays empty.
  EXPECT_EQ(upload::job().Title, "");
}

TEST_F(JobsApi, TwoStartsAtOnceStartOneJob) {
  // The creation answers slowly, so both requests are inside the start at the same time.
  env.service.script("newgallery", {0, "", "application/json", 300}, 2);
  json::Json body = {{"path", folder()}, {"new", {{"t", "A"}, {"priv", true}}}};
  // Both requests run on separate threads during the slow creation. Exactly one may start, the
  // other must get the busy text, and only one gallery may be created, so the busy check has to
  // cover the time spent creating it.
  auto a = std::async(std::launch::async, [&] { return call("start", body); });
  auto b = std::async(std::launch::async, [&] { return call("start", body); });
  const json::Json replies[] = {a.get(), b.get()};
  int started = 0, refused = 0;
  for (const auto& r : replies) {
    started += r.value("ok", false);
    refused += r == json::Json{{"error", "Ya hay una subida en curso"}};
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(creations(), 1u);
}

TEST_F(JobsApi, CancelAlwaysAnswersOk) {
  // Cancel answers ok even when no job is running.
  EXPECT_EQ(call("cancel", json::Json::object()), (json::Json{{"ok", true}}));
}

TEST_F(JobsApi, OpenOnlyOpensLinksOfTheService) {
  const std::string s = env.service.baseUrl();
  struct Case {
    std::string url;
    bool opened;
  } cases[] = {
      {s, true},
      {s + "/#galeria/g1", true},
      {s + "?x=1", true},
      {s + "#galeria", true},
      {s + ".evil.example/", false},
      {s + "@evil.example/", false},
      {s + "0/", false},
      {s.substr(0, s.size() - 1), false},
      {"https://evil.example/", false},
      {"", false},
  };
  // A URL is opened only if it equals the base or continues it with "/", "?" or "#". A longer
  // host, a "@" after the base, an extra digit or a shortened base are not opened, yet every call
  // still answers ok.
  for (const auto& c : cases) {
    platform::removeFile(env.opened());
    EXPECT_EQ(call("open", {{"url", c.url}}), (json::Json{{"ok", true}}));
    std::string got;
    // The URL is written asynchronously, so the test polls up to 200 times at 5 ms. For refused
    // URLs it does not wait and expects no file at all.
    for (int i = 0; i < 200 && c.opened && got.empty(); ++i) {
      got = platform::readFile(env.opened()).value_or("");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, c.opened ? c.url + "\n" : "") << c.url;
  }
}

TEST_F(JobsApi, PickReturnsTheChosenFolderOrNothing) {
  // The fake picker prints the path with a trailing newline, which the answer drops; the non-ASCII
  // letter is kept.
  env.script("zenity", "#!/bin/sh\nprintf '/home/ana/Fotos/Año Nuevo\\n'\n");
  EXPECT_EQ(call("pick", json::Json::object()), (json::Json{{"path", "/home/ana/Fotos/Año Nuevo"}}));
  // When both picker scripts exit with failure, the answer is an empty path.
  env.script("zenity", "#!/bin/sh\nexit 1\n");  // cancelled
  env.script("kdialog", "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(call("pick", json::Json::object()), (json::Json{{"path", ""}}));
}

}  // namespace
}  // namespace lumaro::app
