// Watermark compositing: the no-watermark error, the centred overlay, the clipped stamps and
// the over operator.
#include "watermark/composite.h"

#include "watermark/layout.h"
#include "watermark/watermark.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace lumaro::watermark {
namespace {

using imaging::Image;
using imaging::ImagePtr;
using Px = std::array<int, 4>;

ImagePtr filled(int w, int h, Px px) {
  ImagePtr img = Image::make(w, h);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 4; ++c) img->pix[4 * i + c] = static_cast<uint8_t>(px[c]);
  }
  return img;
}

// Opaque pixels that name their own coordinates.
ImagePtr coordinates(int w, int h) {
  ImagePtr img = Image::make(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img->row(y) + 4 * x;
      // Blue holds the high bits of x in its low nibble and those of y in its high nibble, so each
      // pixel is unique up to 4096 × 4096 and any misplaced copy shows.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x >> 8 | (y >> 8) << 4), p[3] = 255;
    }
  }
  return img;
}

Px at(const Image& img, int x, int y) {
  const uint8_t* p = img.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

class ApplyWatermark : public ::testing::Test {
 protected:
  // The watermark set is global, so clearing it after each test keeps one test's set from reaching
  // the next.
  void TearDown() override { setWM(nullptr); }
  static void publish(ImagePtr trama, ImagePtr stamp, WMCfg cfg) {
    setWM(std::make_shared<const WMSet>(WMSet{std::move(trama), std::move(stamp), std::move(cfg)}));
  }
};

TEST_F(ApplyWatermark, NoSetIsTheNoWatermarkErrorAndLeavesThePreview) {
  setWM(nullptr);
  ImagePtr preview = filled(4, 3, {1, 2, 3, 255});
  const Error err = applyWatermark(*preview);
  EXPECT_TRUE(err.is(noWatermarkError()));
  EXPECT_EQ(err.text(), "no hay marca de agua cargada");
  // Errors are matched by identity, not by text: an Error with the same message is not the
  // no-watermark error.
  EXPECT_FALSE(Error("no hay marca de agua cargada").is(noWatermarkError()));
  // Channel i%4 of each pixel must still read 1, 2, 3 or 255, proving the preview was left
  // untouched.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(preview->pix[i], (i % 4) + 1 == 4 ? 255 : (i % 4) + 1);
}

TEST_F(ApplyWatermark, AnAbsurdTiledStampSizeIsUnusableNotGigabytes) {
  // A stamp size of 1e6 is refused with the no-watermark error, and the overlay is not drawn
  // either.
  publish(filled(8, 8, {9, 9, 9, 255}), filled(400, 200, {255, 0, 0, 255}), {"tile", 1e6, 1});
  ImagePtr preview = filled(120, 80, {1, 2, 3, 255});
  EXPECT_TRUE(applyWatermark(*preview).is(noWatermarkError()));
  EXPECT_EQ(at(*preview, 0, 0), (Px{1, 2, 3, 255}));  // not even the overlay was drawn
}

TEST_F(ApplyWatermark, OverlayIsCentredAndNeverScaled) {
  // sx and sy are crop offsets. An overlay larger than the 1200 × 800 preview is centred by (t −
  // preview)/2 with integer halving (1205 → 2), while a smaller one starts at the corner and
  // leaves background beyond it.
  const struct {
    int tw, th, sx, sy;
  } cases[] = {{1400, 1000, 100, 100}, {1205, 805, 2, 2}, {800, 600, 0, 0}, {1400, 600, 100, 0}};
  const Px background{10, 20, 30, 255};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tw << "x" << c.th);
    ImagePtr overlay = coordinates(c.tw, c.th);
    publish(overlay, nullptr, {"c", 0, 0});
    ImagePtr preview = filled(1200, 800, background);
    ASSERT_FALSE(applyWatermark(*preview));
    for (int y = 0; y < 800; ++y) {
      for (int x = 0; x < 1200; ++x) {
        const bool covered = c.sx + x < c.tw && c.sy + y < c.th;
        const Px want = covered ? at(*overlay, c.sx + x, c.sy + y) : background;
        // FAIL stops at the first wrong pixel rather than reporting up to 960 000 of them.
        if (at(*preview, x, y) != want) FAIL() << x << "," << y;
      }
    }
  }
}

TEST_F(ApplyWatermark, StampsAreResizedPlacedAndClipped) {
  // A 2 x 1 stamp, opaque red beside fully transparent, tiled at 20 % on 50 x 30.
  ImagePtr stamp = Image::make(2, 1);
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 0, 0};
  std::memcpy(stamp->pix.get(), px, 8);
  publish(nullptr, stamp, {"tile", 20, 0});
  const Px background{0, 90, 0, 255};
  ImagePtr preview = filled(50, 30, background);
  ASSERT_FALSE(applyWatermark(*preview));
  // The placements come from wmLayout itself, so this test checks the drawing against the layout,
  // not the layout.
  const Layout l = wmLayout(50, 30, 2, 1, "tile", 20);  // 10 x 5 stamps
  ASSERT_EQ(l.w, 10);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 50; ++x) {
      bool red = false;
      // Only the first 5 columns from each point's X turn red: the stamp's right pixel is
      // transparent and leaves the background, and the exact values show the two halves are not
      // blended.
      for (const pt& p : l.pts) red = red || (x >= p.X && x < p.X + 5 && y >= p.Y && y < p.Y + l.h);
      const Px want = red ? Px{255, 0, 0, 255} : background;
      EXPECT_EQ(at(*preview, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(ApplyWatermark, OverBlendsPremultipliedValues) {
  const struct {
    Px src, dst, want;
  } cases[] = {
      {{0, 0, 0, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {{9, 8, 7, 255}, {200, 100, 50, 255}, {9, 8, 7, 255}},
      {{64, 0, 0, 128}, {200, 200, 200, 255}, {164, 100, 100, 255}},
      {{64, 0, 0, 128}, {0, 0, 0, 0}, {64, 0, 0, 128}},
  };
  // Premultiplied over is out = src + dst·(255 − αsrc)/255. So 64 + 200·127/255 ≈ 164, 200·127/255
  // ≈ 100, alpha 128 + 127 = 255, and a transparent dst gives back src unchanged.
  for (const auto& c : cases) {
    publish(filled(1, 1, c.src), filled(1, 1, c.src), {"c", 0, 0});  // Size 0: no stamp
    ImagePtr preview = filled(1, 1, c.dst);
    ASSERT_FALSE(applyWatermark(*preview));
    EXPECT_EQ(at(*preview, 0, 0), c.want);
  }
}

}  // namespace
}  // namespace lumaro::watermark
