// The EXIF orientation reader on files written byte by byte, and the rotations.
#include "imaging/orient.h"

#include "imaging/codec.h"
#include "support/jpeg_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumaro::imaging {
namespace {

namespace fs = std::filesystem;
using testing::exifSegment;

// Two bytes, high byte first, as JPEG segment lengths are stored.
std::string be16(size_t v) { return {char(v >> 8), char(v & 0xFF)}; }

// The length field counts its own two bytes plus the payload, so a 4-byte payload gets length 6.
std::string segment(uint8_t marker, const std::string& payload) {
  return std::string("\xFF") + char(marker) + be16(payload.size() + 2) + payload;
}

// An EXIF segment of length field `len` whose TIFF block is `block`.
std::string rawExif(const std::string& block, size_t len) {
  // The length is passed in rather than computed, so cases can claim more or fewer bytes than
  // actually follow.
  return "\xFF\xE1" + be16(len) + std::string("Exif\0\0", 6) + block;
}

class ExifOrientation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory keyed by the run's random seed and the test name, so runs
    // and tests never share photo.jpg.
    dir_ = fs::temp_directory_path() /
           ("lumaro-exif-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // An 8×8 flat grey JPEG without EXIF; cases splice segments in after its first two bytes.
    auto img = Image::make(8, 8);
    std::fill_n(img->pix.get(), 8 * 8 * 4, uint8_t{90});
    jpeg_ = encodeJPEG(*img, 90);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int read(const std::string& bytes) {
    const fs::path p = dir_ / "photo.jpg";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    // The file reader and the in-memory reader must agree on every case.
    const int fromFile = exifOrientation(p);
    EXPECT_EQ(fromFile,
              exifOrientationOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return fromFile;
  }
  fs::path dir_;
  std::string jpeg_;
};

TEST_F(ExifOrientation, Cases) {
  const std::string soi = "\xFF\xD8", body = jpeg_.substr(2);
  // TIFF header + IFD0 at 8 with three entries that fit, the orientation in the third.
  // The entry count (256) is far more than the block holds.
  std::string longIfd = std::string("II*\0\x08\0\0\0", 8) + std::string("\0\x01", 2);
  // Two filler entries with tag 0x010F, each 12 bytes as TIFF entries are.
  for (int e = 0; e < 2; ++e) longIfd += std::string("\x0F\x01\x02\0\x01\0\0\0\0\0\0\0", 12);
  // Tag 0x0112, the orientation, type 3 (short), count 1, value 6.
  longIfd += std::string("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);
  // 65533 payload bytes give the largest length field, 65535, and a 65537-byte segment.
  const std::string pad(65533, 'x');
  const struct {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"noApp1", jpeg_, 1},
      {"littleEndian6", soi + exifSegment(6, "II") + body, 6},
      {"bigEndian6", soi + exifSegment(6, "MM") + body, 6},
      {"otherOrderIsBigEndian", soi + exifSegment(8, "XY") + body, 8},
      {"value9", soi + exifSegment(9) + body, 9},
      {"xmpThenExif",
       soi + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0x") + exifSegment(3) + body, 3},
      {"afterOtherSegments",
       soi + segment(0xE0, "JFIF") + segment(0xFE, "hi") + exifSegment(8) + body, 8},
      {"scanFirst", soi + segment(0xDA, "..") + exifSegment(6) + body, 1},
      {"strayByte", soi + std::string(1, '\0') + exifSegment(6) + body, 1},
      {"png", std::string("\x89PNG\r\n\x1a\n", 8) + exifSegment(6), 1},
      {"empty", "", 1},
      {"threeBytes", "\xFF\xD8\xFF", 1},
      {"endsTwoBytesBeforeData", soi + exifSegment(6) + "\xFF\xD9", 6},
      {"endsOneByteBeforeData", soi + exifSegment(6) + "\xFF", 1},
      {"endsAtData", soi + exifSegment(6), 1},
      {"lengthBelow16", soi + rawExif("II*\0\x08\0", 14) + body, 1},
      {"lengthBelow8", soi + rawExif("", 6) + body, 1},
      {"ifdPastBlock", soi + rawExif(std::string("II*\0\x40\0\0\0\0\0", 10), 18) + body, 1},
      {"countTooLargeTagAbsent",
       soi + rawExif(longIfd.substr(0, 8 + 2 + 24), 8 + 8 + 2 + 24) + body, 1},
      {"countTooLargeTagFits", soi + rawExif(longIfd, 8 + longIfd.size()) + body, 6},
      {"beyondWindow", soi + segment(0xE2, pad) + segment(0xE2, pad) + exifSegment(6) + body, 1},
      {"insideWindow", soi + segment(0xE2, pad) + exifSegment(6) + body, 6},
  };
  // The EXIF is found after other segments and after a non-EXIF APP1, but not once a scan marker
  // or a byte that is no marker comes first, nor in a PNG; it counts only when at least two bytes
  // follow it. Blocks too short for their header, or an IFD offset past the block, give 1, while
  // an oversized entry count is read only as far as the block holds. Behind one padding segment
  // the EXIF starts at byte 65539 and is found; behind two, at 131076, it is not.
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.want) << c.name;
}

// A file that cannot be opened reads as upright, 1, rather than failing.
TEST_F(ExifOrientation, MissingFileIsUpright) { EXPECT_EQ(exifOrientation(dir_ / "none.jpg"), 1); }

ImagePtr numbered(int w, int h) {
  // Each pixel's bytes encode its x and y, so every source position is recognisable after
  // rotation.
  auto img = Image::make(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img->row(y) + 4 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x * 16 + y), p[3] = uint8_t(200 + x);
    }
  }
  return img;
}

TEST(Orient, RotationsMoveEveryPixel) {
  const int w = 5, h = 3;
  ImagePtr src = numbered(w, h);
  const struct {
    int value, outW, outH;
    int (*dx)(int x, int y);
    int (*dy)(int x, int y);
  } cases[] = {
      {3, 5, 3, [](int x, int) { return 4 - x; }, [](int, int y) { return 2 - y; }},
      {6, 3, 5, [](int, int y) { return 2 - y; }, [](int x, int) { return x; }},
      {8, 3, 5, [](int, int y) { return y; }, [](int x, int) { return 4 - x; }},
  };
  for (const auto& c : cases) {
    // For 6 the 5×3 image becomes 3×5 and source (x, y) lands at (2 − y, x); 8 sends it to (y, 4 −
    // x); 3 keeps 5×3 and sends it to (4 − x, 2 − y). The result is a new image with rows packed
    // at 4 bytes per pixel.
    ImagePtr out = orient(src, c.value);
    ASSERT_NE(out, src);
    ASSERT_EQ(out->width(), c.outW);
    ASSERT_EQ(out->height(), c.outH);
    EXPECT_EQ(out->stride, 4 * c.outW);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(0, std::memcmp(src->row(y) + 4 * x, out->row(c.dy(x, y)) + 4 * c.dx(x, y), 4))
            << c.value << " " << x << "," << y;
      }
    }
  }
}

TEST(Orient, OtherValuesReturnTheSameImage) {
  ImagePtr src = numbered(4, 2);
  // Only 3, 6 and 8 transform; every other value, including 2, 4, 5 and 7, returns the very same
  // pointer.
  for (int v : {0, 1, 2, 4, 5, 7, 9, 65535}) EXPECT_EQ(orient(src, v), src) << v;
  ImagePtr one = numbered(1, 1);
  // A 1×1 image looks the same after any turn, yet 3, 6 and 8 still return a new copy.
  for (int v : {3, 6, 8}) {
    ImagePtr out = orient(one, v);
    EXPECT_NE(out, one);
    EXPECT_EQ(0, std::memcmp(out->pix.get(), one->pix.get(), 4));
  }
}

}  // namespace
}  // namespace lumaro::imaging
