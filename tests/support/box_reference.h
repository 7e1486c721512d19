// A plain, unoptimised rendering of orientation and box reduction, written step by step from
// their definitions, to check the streaming pipeline against value by value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumaro::testing {

// RGBA image in one flat buffer, used as the expected value for the pipeline's output.
struct RefImage {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGBA rows, 4 * w bytes each
  // Returns the first of the pixel's four bytes. The index is computed in size_t so w * y cannot
  // overflow int.
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  uint8_t* at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Rotates for orientations 3, 6 and 8; any other value returns a copy. The default branch, o == 8,
// sends (x,y) to (y, w-1-x): in a 3x2 image (0,0) lands at (0,2) of the 2x3 result.
inline RefImage refOrient(const RefImage& in, int o) {
  if (o != 3 && o != 6 && o != 8) return in;
  RefImage out;
  out.w = o == 3 ? in.w : in.h;
  out.h = o == 3 ? in.h : in.w;
  out.px.resize(in.px.size());
  for (int y = 0; y < in.h; ++y) {
    for (int x = 0; x < in.w; ++x) {
      int dx = y, dy = in.w - 1 - x;
      if (o == 3) dx = in.w - 1 - x, dy = in.h - 1 - y;
      // For o == 6, (x,y) goes to (h-1-y, x): in a 3x2 image (0,0) lands at (1,0).
      if (o == 6) dx = in.h - 1 - y, dy = x;
      std::copy_n(in.at(x, y), 4, out.at(dx, dy));
    }
  }
  return out;
}

// One output sample along an axis; `value(k)` reads source index k.
template <class F>
double refSample(int S, int N, int o, F value) {
  // Output sample o covers the source interval [o*r, (o+1)*r) with r = S/N, and each source index
  // is weighted by its overlap. Example: S=3, N=2, o=1 gives [1.5,3), so k=1 has weight 0.5, k=2
  // has weight 1, and the result is (0.5*v1 + v2)/1.5.
  const double r = static_cast<double>(S) / static_cast<double>(N);
  const double a = static_cast<double>(o) * r, b = a + r;
  double sum = 0, wsum = 0;
  for (int64_t k = static_cast<int64_t>(std::trunc(a));
       k < static_cast<int64_t>(std::trunc(b + 0.999999)) && k < S; ++k) {
    double w = 1;
    if (a > static_cast<double>(k)) w = 1 - (a - static_cast<double>(k));
    if (static_cast<double>(k) + 1 > b) w = w - ((static_cast<double>(k) + 1) - b);
    // Indices with no overlap are skipped so they add nothing to wsum.
    if (w <= 0) continue;
    sum = value(static_cast<int>(k)) * w + sum;
    wsum = wsum + w;
  }
  // Returns 0 when no source index overlapped.
  return wsum == 0 ? 0 : sum / wsum;
}

// Clamps to 0..255, then rounds half up: 127.5 becomes 128.
inline uint8_t refRound(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(std::trunc(v + 0.5));
}

/// The reduction to `limit`; a copy of `in` when it is not larger.
inline RefImage refDownscale(const RefImage& in, int limit) {
  const int longer = std::max(in.w, in.h);
  // Never enlarges: an image already within the limit comes back unchanged.
  if (limit >= longer) return in;
  const double s = static_cast<double>(limit) / static_cast<double>(longer);
  // Example: 300x200 with limit 100 gives s = 1/3, nw = 100, nh = trunc(66.67 + 0.5) = 67; max(1,
  // …) keeps a thin side from reaching zero.
  const int nw = std::max(1, static_cast<int>(std::trunc(in.w * s + 0.5)));
  const int nh = std::max(1, static_cast<int>(std::trunc(in.h * s + 0.5)));
  // The horizontal pass keeps float values for every original row; the vertical pass reads them
  // back, so rounding happens only once, at the end.
  std::vector<float> buf(static_cast<size_t>(nw) * in.h * 3);
  for (int y = 0; y < in.h; ++y) {
    for (int ox = 0; ox < nw; ++ox) {
      for (int c = 0; c < 3; ++c) {
        buf[(static_cast<size_t>(y) * nw + ox) * 3 + c] = static_cast<float>(
            refSample(in.w, nw, ox, [&](int k) { return static_cast<double>(in.at(k, y)[c]); }));
      }
    }
  }
  RefImage out{nw, nh, std::vector<uint8_t>(static_cast<size_t>(nw) * nh * 4)};
  for (int oy = 0; oy < nh; ++oy) {
    for (int ox = 0; ox < nw; ++ox) {
      for (int c = 0; c < 3; ++c) {
        out.at(ox, oy)[c] = refRound(refSample(in.h, nh, oy, [&](int k) {
          return static_cast<double>(buf[(static_cast<size_t>(k) * nw + ox) * 3 + c]);
        }));
      }
      // Output alpha is always opaque; the input alpha is never read.
      out.at(ox, oy)[3] = 255;
    }
  }
  return out;
}

}  // namespace lumaro::testing
