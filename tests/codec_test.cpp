// JPEG and PNG decoding of every PNG kind, the JPEG encoder's output form and damaged input.
#include "imaging/codec.h"

#include "support/jpeg_fixture.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace lumaro::imaging {
namespace {

using Px = std::array<int, 4>;
using testing::PngLayout;

// Flattens an image into one four-channel entry per pixel, reading each row through row(y), so the
// comparison does not depend on the stride.
std::vector<Px> pixels(const Image& img) {
  std::vector<Px> out;
  for (int y = 0; y < img.height(); ++y) {
    const uint8_t* p = img.row(y);
    for (int x = 0; x < img.width(); ++x, p += 4) out.push_back({p[0], p[1], p[2], p[3]});
  }
  return out;
}

struct PngCase {
  const char* name;
  PngLayout layout;
  std::vector<Px> want;
};

// raw holds the samples packed at the given bit depth; for example, two 1-bit grey pixels fit in
// the top two bits of a single byte.
PngLayout png(int w, int type, int depth, std::vector<uint8_t> raw) {
  PngLayout s;
  s.width = w;
  s.colorType = type;
  s.depth = depth;
  s.raw = std::move(raw);
  return s;
}

TEST(DecodeImg, EveryPngKindBecomesPremultipliedRGBA) {
  // The single tRNS entry makes palette index 0 fully transparent, so its red premultiplies to
  // {0,0,0,0} while index 1 stays opaque blue.
  PngLayout palette = png(2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1});
  palette.palette = {{255, 0, 0}, {0, 0, 255}};
  palette.trnsAlpha = {0};
  // At depth 2 the top two bit pairs of 0b00010000 are 00 and 01, selecting indices 0 and 1; with
  // no tRNS, both stay opaque.
  PngLayout palette2 = png(2, PNG_COLOR_TYPE_PALETTE, 2, {0b00010000});
  palette2.palette = {{255, 0, 0}, {0, 0, 255}};
  // The grey tRNS key 200 makes only the second pixel transparent, and premultiplication then
  // zeroes all of its channels.
  PngLayout greyKey = png(2, PNG_COLOR_TYPE_GRAY, 8, {0, 200});
  greyKey.grayTrns = true;
  greyKey.trnsColor.gray = 200;
  // Expected values are premultiplied: greyAlpha 100 at alpha 128 gives 100·128/255 ≈ 50, rgba8
  // (200,100,50) at alpha 51 gives 40,20,10, and the 16-bit cases keep only each sample's high
  // byte (0x1234 → 0x12).
  const PngCase cases[] = {
      {"grey8", png(2, PNG_COLOR_TYPE_GRAY, 8, {0, 200}), {{0, 0, 0, 255}, {200, 200, 200, 255}}},
      {"grey1",
       png(2, PNG_COLOR_TYPE_GRAY, 1, {0b01000000}),
       {{0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"grey16",
       png(2, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}),
       {{0x12, 0x12, 0x12, 255}, {0xAB, 0xAB, 0xAB, 255}}},
      {"greyAlpha", png(1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {100, 128}), {{50, 50, 50, 128}}},
      {"greyTrns", greyKey, {{0, 0, 0, 255}, {0, 0, 0, 0}}},
      {"rgb8",
       png(2, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}),
       {{10, 20, 30, 255}, {40, 50, 60, 255}}},
      {"rgba8",
       png(3, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 0, 255, 255, 255, 255, 200, 100, 50, 51}),
       {{0, 0, 0, 0}, {255, 255, 255, 255}, {40, 20, 10, 51}}},
      {"rgba16",
       png(1, PNG_COLOR_TYPE_RGBA, 16, {0xC8, 0, 0x64, 0, 0x32, 0, 0x33, 0}),
       {{40, 20, 10, 51}}},
      {"paletteTrns", palette, {{0, 0, 0, 0}, {0, 0, 255, 255}}},
      {"palette2bit", palette2, {{255, 0, 0, 255}, {0, 0, 255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::writePNG(c.layout);
    ASSERT_FALSE(bytes.empty());
    ImagePtr img = decodeImg(bytes);
    ASSERT_TRUE(img);
    // Every decode must start at the origin and pack its rows tightly, four bytes per pixel.
    EXPECT_EQ(img->rect.minX, 0);
    EXPECT_EQ(img->stride, 4 * img->width());
    EXPECT_EQ(pixels(*img), c.want);
  }
}

TEST(DecodeImg, InterlacedPngEqualsPlain) {
  // 13 × 11 is not a multiple of 8, so the interlace passes are only partly filled at the edges;
  // the ramp i·7 wraps past 255 to give varied samples.
  PngLayout s = png(13, PNG_COLOR_TYPE_RGB, 8, {});
  s.height = 11;
  for (int i = 0; i < 13 * 11 * 3; ++i) s.raw.push_back(static_cast<uint8_t>(i * 7));
  ImagePtr plain = decodeImg(testing::writePNG(s));
  s.interlaced = true;
  ImagePtr inter = decodeImg(testing::writePNG(s));
  ASSERT_TRUE(plain && inter);
  EXPECT_EQ(pixels(*plain), pixels(*inter));
}

TEST(EncodeJPEG, BaselineMarkersAndThreeComponentsRoundTrip) {
  // 33 × 17 is not a multiple of the 16-pixel MCU that 2x2 sampling implies, so the edge blocks
  // must be padded on encode and cropped on decode.
  auto img = Image::make(33, 17);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x) {
      uint8_t* p = img->row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 9), p[2] = 128,
      p[3] = 255;
    }
  }
  for (int q : {90, 80}) {
    const std::string jpg = encodeJPEG(*img, q);
    // Expected markers: SOI, two DQT, baseline SOF0, four DHT, one SOS and EOI, for both
    // qualities.
    EXPECT_EQ(testing::jpegMarkers(jpg),
              (std::vector<uint8_t>{0xD8, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    // The first component has 2x2 sampling and the other two have 1x1.
    EXPECT_EQ(testing::sofComponents(jpg),
              (std::vector<std::string>{"1:2x2:0", "2:1x1:1", "3:1x1:1"}));
    ImagePtr back = decodeImg(jpg);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 33);
    ASSERT_EQ(back->height(), 17);
    // Each channel, alpha included, may drift by at most 12 after lossy coding, so the alpha of
    // 255 must come back close to opaque.
    const auto a = pixels(*img), b = pixels(*back);
    for (size_t i = 0; i < a.size(); ++i) {
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[i][c], b[i][c], 12) << i;
    }
  }
}

TEST(DecodeImg, GreyJpegDecodesToRGBA) {
  // A single-component JPEG of constant 77 must expand to grey RGB with opaque alpha.
  ImagePtr img = decodeImg(testing::greyJPEG(8, 8, std::vector<uint8_t>(64, 77)));
  ASSERT_TRUE(img);
  for (const Px& p : pixels(*img)) EXPECT_EQ(p, (Px{77, 77, 77, 255}));
}

TEST(DecodeImg, DamagedOrForeignBytesGiveNothing) {
  auto img = Image::make(64, 64);
  for (int i = 0; i < 64 * 64 * 4; ++i) img->pix[i] = static_cast<uint8_t>(i * 31);
  const std::string jpg = encodeJPEG(*img, 90);
  std::string pngBytes = testing::writePNG(png(2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}));
  // 33 skips the 8-byte signature and the 25-byte IHDR chunk (length, type, 13 data bytes, CRC);
  // the next 8 bytes are IDAT's length and type, so +4 lands inside its data.
  std::string badCrc = pngBytes;
  badCrc[33 + 8 + 4] ^= 0x55;  // inside the IDAT data, so its CRC no longer matches
  std::string hugePng = pngBytes;
  for (int i : {16, 17, 20, 21}) hugePng[i] = '\xFF';  // 65535 x 65535 in IHDR (CRC now wrong too)
  std::string hugeJpg = jpg;
  // After the FF C0 marker come a 2-byte length and a 1-byte precision, so sof+5..sof+8 are the
  // height and width, both set to 65535.
  const size_t sof = hugeJpg.find("\xFF\xC0");
  for (size_t i : {sof + 5, sof + 6, sof + 7, sof + 8}) hugeJpg[i] = '\xFF';
  // jpegNoEOI drops only the final two bytes, the EOI marker, and must still be refused.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13)},
      {"bmp", std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14)},
      {"webp", std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16)},
      {"soiOnly", "\xFF\xD8"},
      {"jpegTruncated", jpg.substr(0, jpg.size() / 2)},
      {"jpegNoEOI", jpg.substr(0, jpg.size() - 2)},
      {"jpegHugeHeader", hugeJpg},
      {"pngSignatureOnly", pngBytes.substr(0, 8)},
      {"pngTruncated", pngBytes.substr(0, pngBytes.size() - 20)},
      {"pngBadCrc", badCrc},
      {"pngHugeHeader", hugePng},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeImg(bytes));
    // Minimal RowSink that hands out one reusable row buffer and accepts any size, so every
    // refusal has to come from the decoder itself.
    struct Null final : RowSink {
      bool start(int w, int) override {
        row.resize(4 * static_cast<size_t>(w));
        return true;
      }
      uint8_t* rowBuffer(int) override { return row.data(); }
      void rowDone(int) override {}
      std::vector<uint8_t> row;
    } sink;
    // The streaming path must report the same decodeError identity, not just any error.
    EXPECT_TRUE(decodeRows(bytes, sink).is(decodeError()));
  }
}

}  // namespace
}  // namespace lumaro::imaging
