// The watermark set's download, acceptance rules and cache, against the stand-in service.
#include "watermark/watermark.h"

#include "devservice.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "watermark/base64.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace lumaro::watermark {
namespace {

namespace fs = std::filesystem;
using devservice::Answer;
using devservice::base64;
using devservice::DevService;
using devservice::stampPNG;
using devservice::tramaPNG;

// Reads one cache file from the settings directory. Tests compare the result with nullopt to
// assert that the file is absent.
std::optional<std::string> cached(const char* name) {
  return platform::readFile(settings::settingsDir() / name);
}

class WatermarkCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds one directory per process and test name, and removes it first so a cache left by an
    // earlier run cannot leak into this test.
    dir_ = fs::temp_directory_path() /
           ("lumaro-wm-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_, ec);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // The config home points at the per-test directory before the settings are loaded, so the
    // cache files land there.
    settings::loadCfg();
    // start returns the bound port, so a positive value means the service is listening.
    ASSERT_GT(svc_.start(), 0);
    std::lock_guard lock(settings::settingsLock());
    settings::config().Server = svc_.baseUrl();
    settings::config().Token = std::string(devservice::kDemoToken);
    // Starts each test with no published set, whatever the previous test left behind.
    setWM(nullptr);
  }
  void TearDown() override {
    setWM(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Queues a single scripted answer on "wm". Only the next fetch gets it, and fetches after that
  // get the normal JSON set again.
  void answerOnce(int status, const std::string& contentType, const std::string& body) {
    Answer a;
    a.status = status;
    a.contentType = contentType;
    a.body = body;
    svc_.script("wm", a);
  }

  fs::path dir_;
  DevService svc_;
};

TEST_F(WatermarkCacheTest, JsonAnswerIsPublishedAndCached) {
  fetchWatermark();
  WMSetPtr set = getWM();
  ASSERT_TRUE(set);
  ASSERT_TRUE(set->Trama && set->Stamp);
  EXPECT_EQ(800, set->Trama->width());
  EXPECT_EQ(360, set->Stamp->width());
  // Four bytes per pixel and no row padding: 4 x 360 = 1440.
  EXPECT_EQ(4 * 360, set->Stamp->stride);
  EXPECT_EQ("br", set->Cfg.Pos);
  EXPECT_EQ(20, set->Cfg.Size);
  EXPECT_EQ(3, set->Cfg.V);
  EXPECT_EQ(tramaPNG(), cached(kTramaFile));
  EXPECT_EQ(stampPNG(), cached(kStampFile));
  // The cfg is cached re-serialized with its keys in the order pos, size, v, not as the raw answer
  // body.
  EXPECT_EQ(R"({"pos":"br","size":20,"v":3})", cached(kCfgFile));
  EXPECT_EQ(fs::perms(0644), fs::status(settings::settingsDir() / kCfgFile).permissions());

  // Restart: the cache alone gives the same set.
  setWM(nullptr);
  loadWMCache();
  WMSetPtr loaded = getWM();
  ASSERT_TRUE(loaded && loaded->Trama && loaded->Stamp);
  EXPECT_EQ(3, loaded->Cfg.V);
  // 360 x 120 x 4 bytes covers the whole stamp, so the reloaded image matches the downloaded one
  // pixel for pixel.
  EXPECT_EQ(0, std::memcmp(set->Stamp->pix.get(), loaded->Stamp->pix.get(), 360 * 120 * 4));
}

TEST_F(WatermarkCacheTest, AcceptedAnswersReplaceSetAndCache) {
  const std::string trama = base64(tramaPNG()), stamp = base64(stampPNG());
  // Each case starts from a full set and cache, then checks that an accepted answer replaces both
  // whole. An image missing from the answer removes its cache file, a bare PNG counts as the trama
  // alone and leaves no cfg file, and a JSON answer with no cfg is cached as zero values.
  const struct {
    const char* name;
    std::string contentType, body;
    bool trama, stamp;
    std::optional<std::string> cfgFile;
  } cases[] = {
      {"bare PNG", "image/png", tramaPNG(), true, false, std::nullopt},
      {"trama only", "application/json", R"({"trama":")" + trama + R"("})", true, false,
       R"({"pos":"","size":0,"v":0})"},
      {"stamp only, charset", "application/json; charset=utf-8",
       R"({"Stamp":")" + stamp + R"(","cfg":{"pos":"tl","size":12.5,"v":7}})", false, true,
       R"({"pos":"tl","size":12.5,"v":7})"},
  };
  for (const auto& c : cases) {
    fetchWatermark();  // start from a full set and cache
    answerOnce(200, c.contentType, c.body);
    fetchWatermark();
    WMSetPtr set = getWM();
    ASSERT_TRUE(set) << c.name;
    EXPECT_EQ(c.trama, set->Trama != nullptr) << c.name;
    EXPECT_EQ(c.stamp, set->Stamp != nullptr) << c.name;
    EXPECT_EQ(c.trama ? std::optional(tramaPNG()) : std::nullopt, cached(kTramaFile)) << c.name;
    EXPECT_EQ(c.stamp ? std::optional(stampPNG()) : std::nullopt, cached(kStampFile)) << c.name;
    EXPECT_EQ(c.cfgFile, cached(kCfgFile)) << c.name;
  }
}

TEST_F(WatermarkCacheTest, RejectedAnswersChangeNothing) {
  const std::string trama = base64(tramaPNG()), stamp = base64(stampPNG());
  const std::string json = "application/json";
  // Each rejected answer must keep the same published pointer and every cache file byte for byte.
  // Any content type other than the exact lowercase JSON type is treated as a bare image, so the
  // "capital JSON" body fails to decode. A non-integral v or a stamp field of the wrong type
  // rejects the whole answer.
  const struct {
    const char* name;
    int status;
    std::string contentType, body;
  } cases[] = {
      {"cfg only", 200, json, R"({"cfg":{"pos":"br","size":20,"v":3}})"},
      {"damaged stamp", 200, json,
       R"({"trama":")" + trama + R"(","stamp":")" + base64("not an image") + R"("})"},
      {"bad base64", 200, json, R"({"trama":")" + trama.substr(1) + R"("})"},
      {"fractional v", 200, json, R"({"trama":")" + trama + R"(","cfg":{"v":3.5}})"},
      {"stamp of wrong type", 200, json, R"({"trama":")" + trama + R"(","stamp":5})"},
      {"not JSON", 200, json, "{"},
      {"capital JSON is an image", 200, "APPLICATION/JSON", R"({"trama":")" + trama + R"("})"},
      {"undecodable bare image", 200, "image/png", "PNG?"},
      {"unauthorized", 401, json, R"({"trama":")" + trama + R"("})"},
  };
  fetchWatermark();
  const WMSetPtr before = getWM();
  ASSERT_TRUE(before);
  for (const auto& c : cases) {
    answerOnce(c.status, c.contentType, c.body);
    fetchWatermark();
    EXPECT_EQ(before, getWM()) << c.name;
    EXPECT_EQ(tramaPNG(), cached(kTramaFile)) << c.name;
    EXPECT_EQ(stampPNG(), cached(kStampFile)) << c.name;
    EXPECT_EQ(R"({"pos":"br","size":20,"v":3})", cached(kCfgFile)) << c.name;
  }
  // A dropped connection leaves the published set in place too.
  Answer drop;
  drop.drop = true;
  svc_.script("wm", drop);
  fetchWatermark();
  EXPECT_EQ(before, getWM());
}

TEST_F(WatermarkCacheTest, LoadTakesEachCacheFileOnItsOwn) {
  const fs::path dir = settings::settingsDir();
  loadWMCache();
  // With no image files, nothing is published, even when a cfg file exists.
  EXPECT_FALSE(getWM()) << "empty cache";

  platform::writeFileAtomic(dir / kCfgFile, R"({"pos":"br","size":"big","v":4})", 0644);
  loadWMCache();
  EXPECT_FALSE(getWM()) << "settings without images";

  platform::writeFileAtomic(dir / kTramaFile, "damaged", 0644);
  platform::writeFileAtomic(dir / kStampFile, stampPNG(), 0644);
  loadWMCache();
  WMSetPtr set = getWM();
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->Trama);
  EXPECT_TRUE(set->Stamp);
  EXPECT_EQ("br", set->Cfg.Pos);
  EXPECT_EQ(0, set->Cfg.Size);  // wrong type: that field alone stays zero
  EXPECT_EQ(4, set->Cfg.V);
}

TEST_F(WatermarkCacheTest, DownloadsRunOneAfterTheOther) {
  Answer slow;
  slow.delayMs = 150;  // normal answer, late
  // The same late answer is queued twice, once for each concurrent fetch.
  svc_.script("wm", slow, 2);
  std::thread a(fetchWatermark), b(fetchWatermark);
  a.join();
  b.join();
  auto got = svc_.received("wm");
  ASSERT_EQ(2u, got.size());
  std::sort(got.begin(), got.end(),
            [](const auto& x, const auto& y) { return x.arrivedMs < y.arrivedMs; });
  // After sorting by arrival, the first answer must go out no later than the second request
  // arrives, so the two downloads never overlapped.
  EXPECT_LE(got[0].answeredMs, got[1].arrivedMs);
  EXPECT_TRUE(getWM());
}

// Accepts only the standard alphabet with full padding. CR and LF are skipped, while a space,
// URL-safe letters, a missing or partial pad, or data after padding make the result nullopt.
TEST(WatermarkBase64, StrictStandardAlphabetWithPadding) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm9v!A==", std::nullopt},
      {"-_-_", std::nullopt},
      {"Zm 9v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, decodeBase64(c.in)) << c.in;
}

// The source rect starts at (5, 7) with a 16-byte stride, and its first pixel sits at pix[0]. The
// result is placed at the origin with a tight stride of 2 pixels x 4 bytes = 8, and its eight
// bytes equal the source's first eight. A null input gives a null result.
TEST(WatermarkPremul, CopiesToTheOrigin) {
  auto src = std::make_shared<imaging::Image>();
  src->rect = {5, 7, 7, 8};  // 2 x 1 at (5, 7), with slack in the stride
  src->stride = 16;
  src->pix.reset(new uint8_t[16]);
  for (int i = 0; i < 16; ++i) src->pix[i] = static_cast<uint8_t>(i);
  imaging::ImagePtr out = toPremul(src);
  ASSERT_TRUE(out);
  EXPECT_EQ(0, out->rect.minX);
  EXPECT_EQ(0, out->rect.minY);
  EXPECT_EQ(2, out->width());
  EXPECT_EQ(8, out->stride);
  EXPECT_EQ(0, std::memcmp(src->pix.get(), out->pix.get(), 8));
  EXPECT_FALSE(toPremul(nullptr));
}

}  // namespace
}  // namespace lumaro::watermark
