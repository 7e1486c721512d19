// Watermark stamp layout: the fixed places, the height cap and the tiling.
#include "watermark/layout.h"

#include <gtest/gtest.h>

namespace lumaro::watermark {
namespace {

// With size 25 on a 1200-wide image the 400×200 stamp is drawn 300 wide, 0.75 of its size, so 150
// tall; the centre is ((1200 − 300) / 2, (800 − 150) / 2) = (450, 325) and corners sit 24 px in,
// e.g. 1200 − 300 − 24 = 876. Unknown codes, the empty string and differently cased codes fall
// back to the centre.
TEST(WmLayout, FixedPlacesOn1200x800) {
  const struct {
    const char* pos;
    pt want;
  } cases[] = {{"c", {450, 325}}, {"t", {450, 24}},   {"b", {450, 626}},   {"tl", {24, 24}},
               {"tr", {876, 24}}, {"bl", {24, 626}},  {"br", {876, 626}},  {"x", {450, 325}},
               {"", {450, 325}},  {"BR", {450, 325}}, {"Tile", {450, 325}}};
  for (const auto& c : cases) {
    const Layout l = wmLayout(1200, 800, 400, 200, c.pos, 25);
    EXPECT_EQ(l.w, 300) << c.pos;
    EXPECT_EQ(l.h, 150) << c.pos;
    EXPECT_EQ(l.pts, std::vector<pt>{c.want}) << c.pos;
  }
}

// First case: 80% of 900 asks for 720×2160, taller than the image, so the height is capped at 1140
// (0.95 × 1200) and the width follows, 100 × 1140 / 300 = 380, with its corner 27 px in. Tiling is
// not capped and starts half a stamp up and left. Centred halves round up: (1200 − 855) / 2 =
// 172.5 gives 173. A tiny size still yields a 1×1 stamp.
TEST(WmLayout, HeightCapAndRounding) {
  const struct {
    int W, H, sw, sh;
    const char* pos;
    double size;
    int w, h;
    pt first;
  } cases[] = {
      {900, 1200, 100, 300, "br", 80, 380, 1140, {493, 33}},
      {900, 1200, 100, 300, "tile", 80, 720, 2160, {-360, -1080}},
      {1200, 900, 500, 500, "c", 100, 855, 855, {173, 23}},
      {1200, 800, 400, 200, "c", 0.01, 1, 1, {600, 400}},
  };
  for (const auto& c : cases) {
    const Layout l = wmLayout(c.W, c.H, c.sw, c.sh, c.pos, c.size);
    EXPECT_EQ(l.w, c.w) << c.pos << " " << c.size;
    EXPECT_EQ(l.h, c.h) << c.pos << " " << c.size;
    ASSERT_FALSE(l.pts.empty());
    EXPECT_EQ(l.pts[0], c.first) << c.pos << " " << c.size;
  }
}

TEST(WmLayout, TileStaggersRowsOverTheWholeImage) {
  // Stamps are 120×60; rows are 132 apart and columns 192, starting half a stamp above and left of
  // the image, with odd rows shifted right by 96, half a column step. No row starts at 894, past
  // the 800-pixel height.
  const Layout l = wmLayout(1200, 800, 400, 200, "tile", 10);
  EXPECT_EQ(l.w, 120);
  EXPECT_EQ(l.h, 60);
  std::vector<pt> want;
  const int ys[] = {-30, 102, 234, 366, 498, 630, 762};
  const int even[] = {-60, 132, 324, 516, 708, 900, 1092};
  const int odd[] = {36, 228, 420, 612, 804, 996, 1188};
  for (int r = 0; r < 7; ++r) {
    for (int k = 0; k < 7; ++k) want.push_back({r % 2 ? odd[k] : even[k], ys[r]});
  }
  EXPECT_EQ(l.pts, want);
}

}  // namespace
}  // namespace lumaro::watermark
