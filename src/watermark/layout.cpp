// Watermark stamp layout: all arithmetic in doubles, every rounding half up.
#include "watermark/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumaro::watermark {
namespace {

// floor(x + 0.5), saturated so that an absurd size setting cannot overflow an int.
int roundHalfUp(double x) {
  const double r = std::floor(x + 0.5);
  // The negated test also catches NaN, which maps to INT_MIN.
  if (!(r > INT_MIN)) return INT_MIN;
  if (r > INT_MAX) return INT_MAX;
  return static_cast<int>(r);
}

}  // namespace

Layout wmLayout(int W, int H, int sw, int sh, std::string_view Pos, double Size) {
  const bool tile = Pos == "tile";
  // Example: W=1000, Size=20 and a 400x200 stamp give w0=200 and h0=100.
  double w0 = (Size * W) / 100;
  double h0 = (w0 * sh) / sw;
  // Outside tile mode the stamp height is capped at 95% of H, and the width is scaled to keep the
  // aspect ratio.
  if (!tile && h0 > 0.95 * H) {
    w0 = (sw * (0.95 * H)) / sh;
    h0 = 0.95 * H;
  }
  Layout out;
  out.w = std::max(1, roundHalfUp(w0));
  out.h = std::max(1, roundHalfUp(h0));
  const int w = out.w, h = out.h;

  if (tile) {
    const int64_t hstep = std::max(1, roundHalfUp(1.6 * w));
    const int64_t vstep = std::max(1, roundHalfUp(std::max(2.2 * h, 0.6 * w)));
    const int64_t halfW = roundHalfUp(0.5 * w);
    // Rows start half a stamp above the top, and odd rows shift by half a step. For w=200, h=100:
    // hstep=320, vstep=max(220,120)=220, even rows start at x=-100 and odd rows at 160-100=60.
    int64_t y = -static_cast<int64_t>(roundHalfUp(h * 0.5));
    for (int r = 0; y < H; ++r, y += vstep) {
      int64_t x = r % 2 == 0 ? -halfW : roundHalfUp(hstep * 0.5) - halfW;
      for (; x < W; x += hstep) out.pts.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    return out;
  }

  // m is a margin of 3% of the shorter side. Any Pos outside the six keywords below keeps the
  // centred point.
  const int m = roundHalfUp(0.03 * std::min(W, H));
  const int cx = roundHalfUp((W - w) * 0.5), cy = roundHalfUp((H - h) * 0.5);
  pt p{cx, cy};
  if (Pos == "t") p = {cx, m};
  if (Pos == "b") p = {cx, H - h - m};
  if (Pos == "tl") p = {m, m};
  if (Pos == "tr") p = {W - w - m, m};
  if (Pos == "bl") p = {m, H - h - m};
  if (Pos == "br") p = {W - w - m, H - h - m};
  out.pts.push_back(p);
  return out;
}

}  // namespace lumaro::watermark
