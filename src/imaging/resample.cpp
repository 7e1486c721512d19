// Box resampling. Each axis's source indices and weights are worked out once per call and
// padded to one tap count with zero weights: adding a zero product leaves a double sum exactly
// as it was, so the padded loops give the values of the unpadded ones.
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "imaging/orient.h"

namespace lumaro::imaging {
namespace {

enum class Weights { kDownscale, kResize };

struct Axis {
  int n = 0;                   // output length
  int taps = 0;                // taps per output, padded
  std::vector<int> index;      // n * taps source indices, already mirrored for a reversed axis
  std::vector<double> weight;  // n * taps, zero for padding
  std::vector<double> wsum;    // per output
  std::vector<int> lo, hi;     // per output, the least and greatest source index read; -1 if none
  int span = 1;                // the most source indices one output reads
};

Axis makeAxis(int S, int N, bool reversed, Weights kind) {
  Axis ax;
  ax.n = N;
  ax.wsum.assign(N, 0.0);
  ax.lo.assign(N, -1);
  ax.hi.assign(N, -1);
  std::vector<int> start(N + 1, 0);
  std::vector<int> idx;
  std::vector<double> wt;
  const double r = static_cast<double>(S) / static_cast<double>(N);
  for (int o = 0; o < N; ++o) {
    start[o] = static_cast<int>(idx.size());
    const double a = static_cast<double>(o) * r;
    const double b = a + r;
    const auto end = static_cast<int64_t>(std::trunc(b + 0.999999));
    double ws = 0;
    for (auto k = static_cast<int64_t>(std::trunc(a)); k < end && k < S; ++k) {
      const auto kd = static_cast<double>(k);
      double w;
      if (kind == Weights::kDownscale) {
        w = 1;
        if (a > kd) w = 1 - (a - kd);
        if (kd + 1 > b) w = w - ((kd + 1) - b);
      } else {
        w = std::min(kd + 1, b) - std::max(kd, a);
      }
      if (w <= 0) continue;
      const int src = reversed ? S - 1 - static_cast<int>(k) : static_cast<int>(k);
      idx.push_back(src);
      wt.push_back(w);
      ws = ws + w;
      ax.lo[o] = ax.lo[o] < 0 ? src : std::min(ax.lo[o], src);
      ax.hi[o] = std::max(ax.hi[o], src);
    }
    ax.wsum[o] = ws;
    if (ax.lo[o] >= 0) ax.span = std::max(ax.span, ax.hi[o] - ax.lo[o] + 1);
  }
  start[N] = static_cast<int>(idx.size());
  for (int o = 0; o < N; ++o) ax.taps = std::max(ax.taps, start[o + 1] - start[o]);
  ax.index.assign(static_cast<size_t>(N) * ax.taps, 0);
  ax.weight.assign(static_cast<size_t>(N) * ax.taps, 0.0);
  for (int o = 0; o < N; ++o) {
    for (int t = start[o]; t < start[o + 1]; ++t) {
      ax.index[static_cast<size_t>(o) * ax.taps + (t - start[o])] = idx[t];
      ax.weight[static_cast<size_t>(o) * ax.taps + (t - start[o])] = wt[t];
    }
    // Padding reads a real source index (with weight zero) so that no read leaves the row.
    for (int t = start[o + 1] - start[o]; t < ax.taps; ++t) {
      ax.index[static_cast<size_t>(o) * ax.taps + t] = start[o + 1] > start[o] ? idx[start[o]] : 0;
    }
  }
  return ax;
}

inline double sample(double sum, double wsum) { return wsum != 0 ? sum / wsum : 0.0; }

inline uint8_t round8(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(std::trunc(v + 0.5));
}

// Pass along a row of RGBA bytes into C floats per output (C = 3 drops alpha).
template <int C>
void rowPass(const uint8_t* src, float* dst, const Axis& ax) {
  const int T = ax.taps;
  const int* idx = ax.index.data();
  const double* wt = ax.weight.data();
  for (int o = 0; o < ax.n; ++o, idx += T, wt += T, dst += C) {
    double s[C] = {};
    for (int t = 0; t < T; ++t) {
      const uint8_t* p = src + 4 * static_cast<size_t>(idx[t]);
      for (int c = 0; c < C; ++c) s[c] = p[c] * wt[t] + s[c];
    }
    for (int c = 0; c < C; ++c) dst[c] = static_cast<float>(sample(s[c], ax.wsum[o]));
  }
}

}  // namespace

Size reducedSize(int w, int h, int limit) {
  const int longer = std::max(w, h);
  if (limit >= longer) return {w, h};
  const double scale = static_cast<double>(limit) / static_cast<double>(longer);
  return {std::max(1, static_cast<int>(std::trunc(static_cast<double>(w) * scale + 0.5))),
          std::max(1, static_cast<int>(std::trunc(static_cast<double>(h) * scale + 0.5)))};
}

struct Reducer::State {
  int limit, orientation;
  int w = 0, h = 0;
  bool collect = false;  // no reduction: keep the rows, turn the whole image at the end
  bool byRows = true;    // the first pass runs along source rows (orientations other than 6, 8)
  Axis first, second;    // first pass along upright x, second along upright y, in source indices
  const Axis* rowAxis = nullptr;  // the pass whose taps are source rows
  int cap = 1;                    // ring slots
  int next = 0, step = 1;         // next output along rowAxis to complete, and its direction
  ImagePtr out;
  std::vector<uint8_t> inRow;    // byRows: the decoder's row
  std::vector<float> ring;       // byRows: first-pass rows, one per source row in the window
  std::vector<uint8_t> srcRing;  // !byRows: source rows in the window
  std::vector<double> acc;
  std::vector<float> column;  // !byRows: first-pass values of one upright column
  int emitted = 0;

  void emitRow(int oy);
  void emitColumn(int ox);
  void emitReady(int y);
};

Reducer::Reducer(int limit, int orientation) : s_(std::make_unique<State>()) {
  s_->limit = limit;
  s_->orientation = orientation == 3 || orientation == 6 || orientation == 8 ? orientation : 1;
}

Reducer::~Reducer() = default;

bool Reducer::start(int width, int height) {
  State& s = *s_;
  s.w = width, s.h = height;
  const int longer = std::max(width, height);
  if (s.limit >= longer) {
    s.collect = true;
    s.out = Image::make(width, height);
    return true;
  }
  const bool turned = s.orientation == 6 || s.orientation == 8;
  const int W = turned ? height : width, H = turned ? width : height;
  const auto [nw, nh] = reducedSize(W, H, s.limit);
  s.byRows = !turned;
  // Upright x runs along source x (mirrored for 3), or along source y (mirrored for 6);
  // upright y along source y (mirrored for 3), or along source x (mirrored for 8).
  s.first = makeAxis(W, nw, s.orientation == 3 || s.orientation == 6, Weights::kDownscale);
  s.second = makeAxis(H, nh, s.orientation == 3 || s.orientation == 8, Weights::kDownscale);
  s.rowAxis = s.byRows ? &s.second : &s.first;
  s.cap = s.rowAxis->span;
  const bool reversed = s.byRows ? s.orientation == 3 : s.orientation == 6;
  s.next = reversed ? s.rowAxis->n - 1 : 0;
  s.step = reversed ? -1 : 1;
  s.out = Image::make(nw, nh);
  if (s.byRows) {
    s.inRow.resize(4 * static_cast<size_t>(width));
    s.ring.resize(static_cast<size_t>(s.cap) * nw * 3);
    s.acc.resize(static_cast<size_t>(nw) * 3);
  } else {
    s.srcRing.resize(static_cast<size_t>(s.cap) * width * 4);
    s.acc.resize(static_cast<size_t>(width) * 3);
    s.column.resize(static_cast<size_t>(width) * 3);
  }
  s.emitReady(-1);
  return true;
}

uint8_t* Reducer::rowBuffer(int y) {
  State& s = *s_;
  if (s.collect) return s.out->row(y);
  if (s.byRows) return s.inRow.data();
  return s.srcRing.data() + static_cast<size_t>(y % s.cap) * s.w * 4;
}

void Reducer::rowDone(int y) {
  State& s = *s_;
  if (s.collect) return;
  if (s.byRows) {
    rowPass<3>(s.inRow.data(), s.ring.data() + static_cast<size_t>(y % s.cap) * s.first.n * 3,
               s.first);
  }
  s.emitReady(y);
}

void Reducer::State::emitReady(int y) {
  while (next >= 0 && next < rowAxis->n && rowAxis->hi[next] <= y) {
    if (byRows) {
      emitRow(next);
    } else {
      emitColumn(next);
    }
    next += step;
  }
}

// Second pass of one output row from the first-pass rows in the ring.
void Reducer::State::emitRow(int oy) {
  const int n = first.n * 3;
  const int T = second.taps;
  const int* idx = second.index.data() + static_cast<size_t>(oy) * T;
  const double* wt = second.weight.data() + static_cast<size_t>(oy) * T;
  std::fill(acc.begin(), acc.end(), 0.0);
  for (int t = 0; t < T; ++t) {
    const float* f = ring.data() + static_cast<size_t>(idx[t] % cap) * n;
    const double wgt = wt[t];
    for (int i = 0; i < n; ++i) acc[i] = f[i] * wgt + acc[i];
  }
  const double ws = second.wsum[oy];
  uint8_t* dst = out->row(oy);
  for (int ox = 0; ox < first.n; ++ox, dst += 4) {
    for (int c = 0; c < 3; ++c) dst[c] = round8(sample(acc[3 * ox + c], ws));
    dst[3] = 255;
  }
}

// Both passes of one output column: the first along the source rows in the ring, the second
// along the source row itself.
void Reducer::State::emitColumn(int ox) {
  const int T = first.taps;
  const int* idx = first.index.data() + static_cast<size_t>(ox) * T;
  const double* wt = first.weight.data() + static_cast<size_t>(ox) * T;
  std::fill(acc.begin(), acc.end(), 0.0);
  for (int t = 0; t < T; ++t) {
    if (wt[t] == 0) continue;
    const uint8_t* row = srcRing.data() + static_cast<size_t>(idx[t] % cap) * w * 4;
    const double wgt = wt[t];
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) acc[3 * x + c] = row[4 * x + c] * wgt + acc[3 * x + c];
    }
  }
  const double ws1 = first.wsum[ox];
  for (size_t i = 0; i < column.size(); ++i) column[i] = static_cast<float>(sample(acc[i], ws1));
  const int T2 = second.taps;
  for (int oy = 0; oy < second.n; ++oy) {
    const int* idx2 = second.index.data() + static_cast<size_t>(oy) * T2;
    const double* wt2 = second.weight.data() + static_cast<size_t>(oy) * T2;
    double sum[3] = {};
    for (int t = 0; t < T2; ++t) {
      const float* f = column.data() + 3 * static_cast<size_t>(idx2[t]);
      for (int c = 0; c < 3; ++c) sum[c] = f[c] * wt2[t] + sum[c];
    }
    uint8_t* dst = out->row(oy) + 4 * static_cast<size_t>(ox);
    for (int c = 0; c < 3; ++c) dst[c] = round8(sample(sum[c], second.wsum[oy]));
    dst[3] = 255;
  }
}

ImagePtr Reducer::result() {
  State& s = *s_;
  if (s.collect) return orient(s.out, s.orientation);
  return s.out;
}

ImagePtr downscale(ImagePtr image, int limit) {
  if (limit >= std::max(image->width(), image->height())) return image;
  Reducer reducer(limit, 1);
  reducer.start(image->width(), image->height());
  const size_t rowBytes = 4 * static_cast<size_t>(image->width());
  for (int y = 0; y < image->height(); ++y) {
    std::memcpy(reducer.rowBuffer(y), image->row(image->rect.minY + y), rowBytes);
    reducer.rowDone(y);
  }
  return reducer.result();
}

ConstImagePtr resizeRGBA(ConstImagePtr image, int tw, int th) {
  const int sw = image->width(), sh = image->height();
  if (tw == sw && th == sh) return image;
  const Axis ax = makeAxis(sw, tw, false, Weights::kResize);
  const Axis ay = makeAxis(sh, th, false, Weights::kResize);
  std::vector<float> buf(static_cast<size_t>(tw) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    rowPass<4>(image->row(image->rect.minY + y), buf.data() + static_cast<size_t>(y) * tw * 4, ax);
  }
  ImagePtr out = Image::make(tw, th);
  const int n = tw * 4;
  for (int oy = 0; oy < th; ++oy) {
    const int* idx = ay.index.data() + static_cast<size_t>(oy) * ay.taps;
    const double* wt = ay.weight.data() + static_cast<size_t>(oy) * ay.taps;
    uint8_t* dst = out->row(oy);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int t = 0; t < ay.taps; ++t)
        sum = buf[static_cast<size_t>(idx[t]) * n + i] * wt[t] + sum;
      dst[i] = round8(sample(sum, ay.wsum[oy]));
    }
  }
  return out;
}

}  // namespace lumaro::imaging
