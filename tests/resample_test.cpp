// Box resampling: target sizes, the worked numeric examples, and the streaming reduction
// against a plain rendering of orientation followed by reduction.
#include "imaging/resample.h"

#include "imaging/orient.h"
#include "support/box_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace lumaro::imaging {
namespace {

using Px = std::array<int, 4>;

// Writes px as one packed run of width × height pixels from the start of pix.
ImagePtr imageOf(int w, int h, const std::vector<Px>& px) {
  auto img = Image::make(w, h);
  for (size_t i = 0; i < px.size(); ++i) {
    for (int c = 0; c < 4; ++c) img->pix[4 * i + c] = static_cast<uint8_t>(px[i][c]);
  }
  return img;
}

std::vector<Px> pixels(const Image& img) {
  std::vector<Px> out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const uint8_t* p = img.row(y) + 4 * x;
      out.push_back({p[0], p[1], p[2], p[3]});
    }
  }
  return out;
}

TEST(Downscale, TargetSizes) {
  const struct {
    int w, h, limit;
    Size want;
  } cases[] = {
      {6000, 4000, 2400, {2400, 1600}}, {2400, 1600, 1200, {1200, 800}},
      {3000, 4000, 2400, {1800, 2400}}, {1800, 2400, 1200, {900, 1200}},
      {2401, 1000, 2400, {2400, 1000}}, {10000, 2, 2400, {2400, 1}},
      {800, 600, 2400, {800, 600}},     {1200, 900, 1200, {1200, 900}},
  };
  // The long side goes to the limit and the other side scales and rounds: 2401×1000 gives 1000
  // (999.6), and 10000×2 gives 1 (0.48) rather than 0. Images within the limit keep their size.
  for (const auto& c : cases)
    EXPECT_EQ(reducedSize(c.w, c.h, c.limit), c.want) << c.w << "x" << c.h;
  for (const auto& [w, h] : {std::pair{10000, 2}, std::pair{2401, 1000}}) {
    // downscale produces exactly the size reducedSize predicts, including the rounded case and the
    // one-pixel edge.
    ImagePtr out = downscale(Image::make(w, h), 2400);
    EXPECT_EQ((Size{out->width(), out->height()}), reducedSize(w, h, 2400));
  }
}

TEST(Downscale, AveragesStoredColoursAndWritesOpaqueAlpha) {
  ImagePtr row =
      imageOf(5, 1, {{10, 1, 0, 7}, {20, 2, 0, 7}, {30, 3, 0, 7}, {40, 4, 0, 7}, {50, 5, 0, 7}});
  // Five pixels into two, each output covering 2.5 inputs: red (10 + 20 + 0.5 × 30) / 2.5 = 18 and
  // (0.5 × 30 + 40 + 50) / 2.5 = 42; green 4.5 / 2.5 = 1.8 gives 2. Stored alpha 7 comes out 255.
  EXPECT_EQ(pixels(*downscale(row, 2)), (std::vector<Px>{{18, 2, 0, 255}, {42, 4, 0, 255}}));
  // A tie: first-pass values 0.5, 0.5, 0.5 weighted 1, 1, 0.5 over 2.5 average to exactly 0.5,
  // which rounds up (the product with 1 / 2.5 alone could not tell).
  std::vector<Px> tiePx;
  // A 2×5 image whose left column is 1 in the top three rows; with limit 2 it reduces to 1×2.
  for (int y = 0; y < 5; ++y) {
    tiePx.push_back({y < 3 ? 1 : 0, 0, 0, 255});
    tiePx.push_back({0, 0, 0, 255});
  }
  EXPECT_EQ(pixels(*downscale(imageOf(2, 5, tiePx), 2)),
            (std::vector<Px>{{1, 0, 0, 255}, {0, 0, 0, 255}}));
  // Transparent premultiplied pixels are black, and stay black once opaque.
  ImagePtr clear = imageOf(4, 2, std::vector<Px>(8, {0, 0, 0, 0}));
  EXPECT_EQ(pixels(*downscale(clear, 2)), (std::vector<Px>{{0, 0, 0, 255}, {0, 0, 0, 255}}));
}

TEST(Downscale, NeverEnlargesAndReturnsTheSameImage) {
  for (auto [w, h, limit] :
       {std::array{1, 1, 2400}, std::array{30, 20, 30}, std::array{30, 20, 31}}) {
    ImagePtr img = imageOf(w, h, std::vector<Px>(size_t(w) * h, {1, 2, 3, 4}));
    // When the limit is not below the long side, the same pointer comes back and its alpha is left
    // as stored.
    EXPECT_EQ(downscale(img, limit), img);
    EXPECT_EQ(img->pix[3], 4);
  }
}

TEST(ResizeRGBA, WorkedExamples) {
  ConstImagePtr two = imageOf(2, 1, {{0, 0, 0, 0}, {255, 255, 255, 255}});
  // Resizing to the current size returns the same image.
  EXPECT_EQ(resizeRGBA(two, 2, 1), two);
  // Doubling the width repeats each pixel.
  EXPECT_EQ(
      pixels(*resizeRGBA(two, 4, 1)),
      (std::vector<Px>{{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 255}}));
  // The middle sample is a hair below 127.5 in double, exactly 127.5 as a float: 128.
  EXPECT_EQ(pixels(*resizeRGBA(two, 3, 1)),
            (std::vector<Px>{{0, 0, 0, 0}, {128, 128, 128, 128}, {255, 255, 255, 255}}));
  ConstImagePtr mixed = resizeRGBA(imageOf(100, 50, std::vector<Px>(5000, {9, 8, 7, 6})), 150, 25);
  EXPECT_EQ(mixed->width(), 150);
  EXPECT_EQ(mixed->height(), 25);
  // A uniform image stays uniform whether an axis grows (100 to 150) or shrinks (50 to 25).
  EXPECT_EQ(pixels(*mixed), std::vector<Px>(150 * 25, {9, 8, 7, 6}));
}

testing::RefImage noise(int w, int h, uint32_t seed) {
  testing::RefImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (auto& b : img.px) {
    // A linear congruential step; the top byte of each state becomes the next byte.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return img;
}

// The streaming reduction equals orientation then reduction, value for value, for every
// orientation, odd sizes and ratios with inexact weights.
TEST(Reducer, MatchesOrientThenDownscale) {
  // Limits include a one-step reduction (40 to 39), none at all (12×8 at 12, which must still
  // orient), and extreme ratios such as 7×300 down to one pixel wide.
  const struct {
    int w, h, limit;
  } cases[] = {{37, 23, 11}, {23, 37, 10}, {50, 7, 9},  {61, 61, 17}, {40, 30, 39},   {33, 9, 32},
               {12, 8, 12},  {9, 5, 2},    {7, 300, 1}, {3, 2, 1},    {401, 301, 150}};
  for (const auto& c : cases) {
    const testing::RefImage src = noise(c.w, c.h, uint32_t(c.w * 131 + c.h));
    for (int o : {1, 2, 3, 6, 8}) {
      SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " limit " << c.limit << " o " << o);
      const testing::RefImage want = testing::refDownscale(testing::refOrient(src, o), c.limit);
      // The Reducer takes the limit and orientation up front; start gets the source size, the test
      // writes each row top to bottom into rowBuffer(y) and hands it over with rowDone(y), and
      // result() gives the oriented, reduced image.
      Reducer r(c.limit, o);
      ASSERT_TRUE(r.start(c.w, c.h));
      for (int y = 0; y < c.h; ++y) {
        std::copy_n(src.at(0, y), 4 * c.w, r.rowBuffer(y));
        r.rowDone(y);
      }
      ImagePtr got = r.result();
      ASSERT_EQ(got->width(), want.w);
      ASSERT_EQ(got->height(), want.h);
      for (int y = 0; y < want.h; ++y) {
        ASSERT_EQ(0, std::memcmp(got->row(y), want.at(0, y), 4 * size_t(want.w))) << "row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace lumaro::imaging
