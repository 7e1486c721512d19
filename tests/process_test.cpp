// Photo renditions: sizes, JPEG form, orientation, watermark on the preview only, failures, and
// every pixel against the plain steps (decode, orient, reduce, reduce).
#include "upload/process.h"

#include "imaging/codec.h"
#include "support/box_reference.h"
#include "support/jpeg_fixture.h"
#include "support/png_fixture.h"
#include "watermark/composite.h"
#include "watermark/watermark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lumaro::upload {
namespace {

namespace fs = std::filesystem;
using imaging::Image;
using imaging::ImagePtr;

// A smooth picture with some texture, so JPEG keeps it close.
ImagePtr picture(int w, int h) {
  ImagePtr img = Image::make(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = img->row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // Red ramps across, green down, and blue repeats with period 256 in x × 7 + y × 13; max(1,
      // …) keeps a one-pixel side from dividing by zero.
      p[0] = uint8_t(x * 255 / std::max(1, w - 1));
      p[1] = uint8_t(y * 255 / std::max(1, h - 1));
      p[2] = uint8_t((x * 7 + y * 13) % 256);
      p[3] = 255;
    }
  }
  return img;
}

testing::RefImage toRef(const Image& img) {
  // Copies row by row, so any stride padding past 4 × width is left out.
  testing::RefImage r{img.width(), img.height(), {}};
  for (int y = 0; y < img.height(); ++y)
    r.px.insert(r.px.end(), img.row(y), img.row(y) + 4 * img.width());
  return r;
}

void expectSame(const Image& got, const testing::RefImage& want, const char* what) {
  ASSERT_EQ(got.width(), want.w) << what;
  ASSERT_EQ(got.height(), want.h) << what;
  for (int y = 0; y < want.h; ++y) {
    ASSERT_EQ(0, std::memcmp(got.row(y), want.at(0, y), 4 * size_t(want.w)))
        << what << " row " << y;
  }
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-test directory named after the test, removed in TearDown.
    dir_ = fs::temp_directory_path() /
           ("lumaro-process-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The published watermark set is shared state, so it is cleared after every test.
    watermark::setWM(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p.string();
  }
  std::string photo(const std::string& name, int w, int h, int orientation = 1) {
    std::string jpg = imaging::encodeJPEG(*picture(w, h), 95);
    // Quality 95, with an EXIF orientation segment spliced in only when the orientation is not 1.
    if (orientation != 1)
      jpg = testing::withSegment(jpg, testing::exifSegment(uint16_t(orientation)));
    return write(name, jpg);
  }
  static void publishStamp() {
    // A 4×2 opaque white stamp, published centred at size 50, for the tests that ask for a
    // watermark.
    ImagePtr stamp = Image::make(4, 2);
    std::memset(stamp->pix.get(), 255, 4 * 2 * 4);
    watermark::setWM(
        std::make_shared<const watermark::WMSet>(watermark::WMSet{nullptr, stamp, {"c", 50, 1}}));
  }
  fs::path dir_;
};

// Byte 7 is the first value of the first quantisation table: SOI (2) + DQT marker (2) + length (2)
// + table id (1). Scaling 16 by quality gives (16 × 20 + 50) / 100 = 3 at 90 and (16 × 40 + 50) /
// 100 = 6 at 80.
int firstQuantValue(const std::string& jpg) { return static_cast<uint8_t>(jpg[7]); }

// The full rendition's long side is capped at 2400 and the preview, made from it, at 1200, after
// orientation: 4000×3000 with orientation 6 stands up as 3000×4000, then becomes 1800×2400 and
// 900×1200. Images already within a limit keep their size.
TEST_F(Process, SizesAndJpegForm) {
  const struct {
    int w, h, orientation, fullW, fullH, prevW, prevH;
  } cases[] = {
      {2500, 1000, 1, 2400, 960, 1200, 480},
      {4000, 3000, 6, 1800, 2400, 900, 1200},
      {1200, 900, 1, 1200, 900, 1200, 900},
      {800, 600, 8, 600, 800, 600, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " o" << c.orientation);
    const Renditions r = process(photo("p.jpg", c.w, c.h, c.orientation), false);
    ASSERT_FALSE(r.error) << r.error.text();
    EXPECT_EQ(r.width, c.fullW);
    EXPECT_EQ(r.height, c.fullH);
    for (const auto& [bytes, w, h, q] :
         {std::tuple{&r.full, c.fullW, c.fullH, 3}, std::tuple{&r.preview, c.prevW, c.prevH, 6}}) {
      // Both renditions go straight from SOI to a quantisation table, so no APP segment is
      // written, and use baseline SOF0, two quantisation tables, four Huffman tables, one scan and
      // 4:2:0 sampling: luma 2×2 on table 0, both chroma 1×1 on table 1.
      EXPECT_EQ(bytes->substr(0, 4), "\xFF\xD8\xFF\xDB");
      EXPECT_EQ(testing::jpegMarkers(*bytes),
                (std::vector<uint8_t>{0xD8, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
      EXPECT_EQ(testing::sofComponents(*bytes),
                (std::vector<std::string>{"1:2x2:0", "2:1x1:1", "3:1x1:1"}));
      EXPECT_EQ(firstQuantValue(*bytes), q);  // 16 of the standard table at quality 90 / 80
      ImagePtr back = imaging::decodeImg(*bytes);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->width(), w);
      EXPECT_EQ(back->height(), h);
    }
  }
}

// The streaming pipeline against the plain steps, on small limits so that small images of
// odd sizes are reduced twice, in every orientation.
TEST_F(Process, PixelsEqualThePlainSteps) {
  const struct {
    int w, h;
    Limits limits;
  } sizes[] = {{101, 67, {37, 13}}, {67, 101, {40, 21}}, {45, 9, {44, 43}}, {33, 31, {17, 20}}};
  // Limits hold the full cap, then the preview cap: 101×67 reduces to 37 on its long side, then
  // that result to 13. Orientations 3, 5, 6 and 8 cover the half turn, the transpose and both
  // quarter turns.
  for (const auto& s : sizes) {
    for (int o : {1, 3, 5, 6, 8}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " o" << o);
      const std::string path = photo("p.jpg", s.w, s.h, o);
      // The reference decodes the very bytes on disk, orients, reduces to the full cap, then
      // reduces that result again, so only the pipeline's own steps are compared.
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      const testing::RefImage upright = testing::refOrient(toRef(*imaging::decodeImg(bytes)), o);
      const testing::RefImage full = testing::refDownscale(upright, s.limits.full);
      const testing::RefImage preview = testing::refDownscale(full, s.limits.preview);
      const RenditionPixels got = renditionPixels(path, false, s.limits);
      ASSERT_FALSE(got.error);
      // With 33×31 and limits {17, 20} the preview cap exceeds the full size, yet the preview must
      // still be a separate image.
      EXPECT_NE(got.full, got.preview);
      expectSame(*got.full, full, "full");
      expectSame(*got.preview, preview, "preview");
    }
  }
  // PNG with transparency: premultiplied colours averaged, alpha made opaque.
  testing::PngLayout layout;
  layout.width = 53, layout.height = 29, layout.colorType = PNG_COLOR_TYPE_RGBA;
  for (int i = 0; i < 53 * 29 * 4; ++i) layout.raw.push_back(uint8_t(i * 37 % 251));
  const std::string png = testing::writePNG(layout);
  // A PNG carries no orientation, so the reference only reduces: 53 wide becomes 20, then 7.
  const testing::RefImage full = testing::refDownscale(toRef(*imaging::decodeImg(png)), 20);
  const RenditionPixels got = renditionPixels(write("t.png", png), false, {20, 7});
  ASSERT_FALSE(got.error);
  expectSame(*got.full, full, "png full");
  expectSame(*got.preview, testing::refDownscale(full, 7), "png preview");
}

TEST_F(Process, GreyPhotoGivesColourRenditions) {
  std::vector<uint8_t> grey(64 * 48);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i);
  // A one-channel JPEG still yields three-component renditions.
  const Renditions r = process(write("g.jpg", testing::greyJPEG(64, 48, grey)), false);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(testing::sofComponents(r.full).size(), 3u);
  EXPECT_EQ(testing::sofComponents(r.preview).size(), 3u);
}

TEST_F(Process, TransparentPartsOfAPngAreBlack) {
  // 40 wide stays within the 2400 cap while 2600 wide is reduced, so both paths are checked.
  for (int w : {40, 2600}) {
    testing::PngLayout layout;
    layout.width = w, layout.height = 16, layout.colorType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < w; ++x) {
        // Left half fully transparent white, right half opaque white.
        const uint8_t a = x < w / 2 ? 0 : 255;
        layout.raw.insert(layout.raw.end(), {255, 255, 255, a});
      }
    }
    const Renditions r = process(write("t.png", testing::writePNG(layout)), false);
    ASSERT_FALSE(r.error);
    for (const std::string* jpg : {&r.full, &r.preview}) {
      ImagePtr img = imaging::decodeImg(*jpg);
      ASSERT_TRUE(img);
      const uint8_t* row = img->row(img->height() / 2);
      EXPECT_LE(row[0], 8) << w;                         // left edge: transparent white, black
      EXPECT_GE(row[4 * (img->width() - 1)], 247) << w;  // right edge: opaque white
    }
  }
}

TEST_F(Process, WatermarkReachesThePreviewOnly) {
  publishStamp();
  // 1200×900 needs no reduction and 2600×1000 does; in both, the full rendition is byte-identical
  // with and without the flag, while the preview differs.
  for (auto [w, h] : {std::pair{1200, 900}, std::pair{2600, 1000}}) {
    const std::string path = photo("w.jpg", w, h);
    const RenditionPixels plain = renditionPixels(path, false);
    const RenditionPixels marked = renditionPixels(path, true);
    ASSERT_FALSE(plain.error);
    ASSERT_FALSE(marked.error);
    const size_t fullBytes = size_t(plain.full->stride) * plain.full->height();
    const size_t prevBytes = size_t(plain.preview->stride) * plain.preview->height();
    EXPECT_EQ(0, std::memcmp(plain.full->pix.get(), marked.full->pix.get(), fullBytes)) << w;
    EXPECT_NE(0, std::memcmp(plain.preview->pix.get(), marked.preview->pix.get(), prevBytes)) << w;
    const uint8_t* centre =
        marked.preview->row(marked.preview->height() / 2) + 4 * (marked.preview->width() / 2);
    // The stamp is opaque white and centred, so the preview's centre pixel is pure white.
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 3 * 255) << w;
  }
}

TEST_F(Process, FlagWithoutASetIsTheNoWatermarkError) {
  watermark::setWM(nullptr);
  const std::string path = photo("n.jpg", 300, 200);
  // Asking for a watermark when none is published fails the whole photo with no bytes and zero
  // sizes; the same file succeeds without the flag.
  const Renditions r = process(path, true);
  EXPECT_TRUE(r.error.is(watermark::noWatermarkError()));
  EXPECT_TRUE(r.full.empty() && r.preview.empty());
  EXPECT_EQ(r.width + r.height, 0);
  EXPECT_FALSE(process(path, false).error);
}

// Workers run process at the same time, each reusing its own buffers between photos.
TEST_F(Process, ConcurrentCallsGiveTheSameRenditions) {
  publishStamp();
  const std::string wide = photo("wide.jpg", 1500, 700), tall = photo("tall.jpg", 700, 1500, 6);
  // Single-threaded results are the reference; four threads then alternate the wide and the
  // rotated tall photo for three rounds each, and any error or byte difference counts as a
  // mismatch.
  const Renditions wantWide = process(wide, true), wantTall = process(tall, true);
  ASSERT_FALSE(wantWide.error || wantTall.error);
  std::vector<std::thread> workers;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        const bool useWide = (t + round) % 2 == 0;
        const Renditions r = process(useWide ? wide : tall, true);
        const Renditions& want = useWide ? wantWide : wantTall;
        if (r.error || r.full != want.full || r.preview != want.preview) ++mismatches;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(mismatches, 0);
}

TEST_F(Process, UnreadableFilesAreErrorValues) {
  // A missing file is an open error, distinct from the decode error that every unreadable content
  // gives below.
  EXPECT_TRUE(process((dir_ / "missing.jpg").string(), false).error.is(openError()));
  const std::string jpg = imaging::encodeJPEG(*picture(64, 64), 90);
  std::string hugePng = testing::writePNG([] {
    testing::PngLayout s;
    s.raw = {1, 2, 3};
    return s;
  }());
  // Bytes 16 to 23 of a PNG are the IHDR width and height; raising their high bytes announces an
  // enormous image.
  for (int i : {16, 17, 20, 21}) hugePng[i] = '\xFF';
  std::string badCrc = testing::writePNG([] {
    testing::PngLayout s;
    s.raw = {1, 2, 3};
    return s;
  }());
  // A single flipped byte at offset 45 is enough to make the PNG unreadable.
  badCrc[45] ^= 0x55;
  // GIF, BMP and WebP headers are rejected, as is a JPEG cut to two thirds of its length.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13)},
      {"bmp", std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14)},
      {"webp", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16)},
      {"truncated", jpg.substr(0, jpg.size() * 2 / 3)},
      {"badCrc", badCrc},
      {"hugeHeader", hugePng},
  };
  for (const auto& [name, bytes] : cases) {
    // Every case is written as bad.jpg, so the outcome rests on the contents, not the name. The
    // flag is set with no stamp published, yet the decode error is what comes back.
    const Renditions r = process(write("bad.jpg", bytes), true);
    EXPECT_TRUE(r.error.is(imaging::decodeError())) << name;
    EXPECT_TRUE(r.full.empty() && r.preview.empty()) << name;
  }
}

}  // namespace
}  // namespace lumaro::upload
