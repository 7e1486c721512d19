// Box resampling. Each axis's source indices and weights are worked out once per call and
// padded to one tap count with zero weights: adding a zero product leaves a double sum exactly
// as it was, so the padded loops give the values of the unpadded ones.
#include "imaging/resample.h"

#include "imaging/orient.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace lumaro::imaging {
namespace {

enum class Weights { kDownscale, kResize };

struct Axis {
  int n = 0;                   // output length
  int taps = 0;                // taps per output, padded
  std::vector<int> index;      // n * taps source indices, already mirrored for a reversed axis
  std::vector<double> weight;  // n * taps, zero for padding
  std::vector<double> wsum;    // per output
  std::vector<double> inv;     // per output, 1 / wsum (0 when wsum is 0)
  std::vector<uint8_t> exact;  // per output, wsum is 0 or a power of two: sum * inv == sum / wsum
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
  ax.inv.resize(N);
  ax.exact.resize(N);
  for (int o = 0; o < N; ++o) {
    int e = 0;
    ax.inv[o] = ax.wsum[o] != 0 ? 1 / ax.wsum[o] : 0.0;
    ax.exact[o] = ax.wsum[o] == 0 || std::frexp(ax.wsum[o], &e) == 0.5;
  }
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

// A sample is sum / wsum, and a division costs several multiplies. sum * (1 / wsum) lies within
// 3 units in the last place of the quotient, so it rounds to the same float, and to the same
// byte, unless the quotient lies that close to a rounding boundary; those rare values are
// divided exactly.

// The quotient as a float, as if divided.
inline float toFloat(double sum, double wsum, double inv) {
  const double q = sum * inv;
  uint64_t bits;
  std::memcpy(&bits, &q, sizeof bits);
  // A double halfway between two floats has 1 followed by 28 zeros in its low 29 bits.
  const auto low = static_cast<uint32_t>(bits & 0x1FFFFFFF);
  if (low - (0x10000000u - 8) <= 16u) return static_cast<float>(sample(sum, wsum));
  return static_cast<float>(q);
}

// round8 of the quotient, as if divided.
inline uint8_t toByte(double sum, double wsum, double inv) {
  const double t = sum * inv + 0.5;
  const auto i = static_cast<int>(t);
  const double frac = t - i;
  if (frac < 1e-9 || frac > 1 - 1e-9 || t < 0) return round8(sample(sum, wsum));
  return static_cast<uint8_t>(i > 255 ? 255 : i);
}

// The byte values as doubles, so that the inner loops need no integer conversion.
struct ByteTable {
  double v[256];
  constexpr ByteTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = i;
  }
};
constexpr ByteTable kByte;

// First pass along a row of RGBA bytes into 3 floats (R, G, B) per output, T taps each.
template <int T>
void rowPass3(const uint8_t* src, float* dst, const Axis& ax) {
  const int taps = T > 0 ? T : ax.taps;
  const int* idx = ax.index.data();
  const double* wt = ax.weight.data();
  const double* ws = ax.wsum.data();
  const double* inv = ax.inv.data();
  for (int o = 0; o < ax.n; ++o, idx += taps, wt += taps, dst += 3) {
    double r = 0, g = 0, b = 0;
    for (int t = 0; t < taps; ++t) {
      const uint8_t* p = src + 4 * static_cast<size_t>(idx[t]);
      const double w = wt[t];
      r = kByte.v[p[0]] * w + r;
      g = kByte.v[p[1]] * w + g;
      b = kByte.v[p[2]] * w + b;
    }
    dst[0] = toFloat(r, ws[o], inv[o]);
    dst[1] = toFloat(g, ws[o], inv[o]);
    dst[2] = toFloat(b, ws[o], inv[o]);
  }
}

void rowPass3(const uint8_t* src, float* dst, const Axis& ax) {
  switch (ax.taps) {
    case 1:
      return rowPass3<1>(src, dst, ax);
    case 2:
      return rowPass3<2>(src, dst, ax);
    case 3:
      return rowPass3<3>(src, dst, ax);
    case 4:
      return rowPass3<4>(src, dst, ax);
    case 5:
      return rowPass3<5>(src, dst, ax);
    default:
      return rowPass3<0>(src, dst, ax);
  }
}

#if defined(__SSE2__)
// Two source rows at once: each SSE2 lane carries one row through the same taps and weights,
// so every lane computes exactly what the scalar pass computes for its row.

// The R, G and B bytes of rows a and b as (a, b) double pairs, 6 doubles per pixel.
void pairUp(const uint8_t* a, const uint8_t* b, double* pp, int w) {
  const __m128i zero = _mm_setzero_si128();
  int k = 0;
  for (; k + 4 <= w; k += 4) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * k));
    const __m128i two[2] = {_mm_unpacklo_epi8(va, vb), _mm_unpackhi_epi8(va, vb)};
    for (int half = 0; half < 2; ++half) {
      const __m128i px[2] = {_mm_unpacklo_epi8(two[half], zero),
                             _mm_unpackhi_epi8(two[half], zero)};
      for (int j = 0; j < 2; ++j) {
        const __m128i rg = _mm_unpacklo_epi16(px[j], zero);  // Ra Rb Ga Gb
        const __m128i ba = _mm_unpackhi_epi16(px[j], zero);  // Ba Bb Aa Ab
        double* d = pp + 6 * static_cast<size_t>(k + 2 * half + j);
        _mm_storeu_pd(d, _mm_cvtepi32_pd(rg));
        _mm_storeu_pd(d + 2, _mm_cvtepi32_pd(_mm_srli_si128(rg, 8)));
        _mm_storeu_pd(d + 4, _mm_cvtepi32_pd(ba));
      }
    }
  }
  for (; k < w; ++k) {
    for (int c = 0; c < 3; ++c) {
      pp[6 * static_cast<size_t>(k) + 2 * c] = a[4 * k + c];
      pp[6 * static_cast<size_t>(k) + 2 * c + 1] = b[4 * k + c];
    }
  }
}

// Nonzero when either lane lies within 8 units in the last place of a value halfway between
// two floats (see toFloat); wsum is never 0 here, since then the quotient is exact.
inline int nearHalfFloat(__m128d q) {
  const __m128i low =
      _mm_and_si128(_mm_castpd_si128(q), _mm_set_epi32(0, 0x1FFFFFFF, 0, 0x1FFFFFFF));
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i diff = _mm_xor_si128(_mm_sub_epi32(low, _mm_set1_epi32(0x10000000 - 8)), sign);
  return _mm_movemask_epi8(_mm_cmplt_epi32(diff, _mm_xor_si128(_mm_set1_epi32(17), sign)));
}

template <int T>
void pairPass3(const double* pp, float* da, float* db, const Axis& ax) {
  const int taps = T > 0 ? T : ax.taps;
  const int* idx = ax.index.data();
  const double* wt = ax.weight.data();
  for (int o = 0; o < ax.n; ++o, idx += taps, wt += taps, da += 3, db += 3) {
    __m128d r = _mm_setzero_pd(), g = _mm_setzero_pd(), b = _mm_setzero_pd();
    for (int t = 0; t < taps; ++t) {
      const double* p = pp + 6 * static_cast<size_t>(idx[t]);
      const __m128d w = _mm_set1_pd(wt[t]);
      r = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p), w), r);
      g = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p + 2), w), g);
      b = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p + 4), w), b);
    }
    const __m128d inv = _mm_set1_pd(ax.inv[o]);
    __m128d qr = _mm_mul_pd(r, inv), qg = _mm_mul_pd(g, inv), qb = _mm_mul_pd(b, inv);
    if (!ax.exact[o] && (nearHalfFloat(qr) | nearHalfFloat(qg) | nearHalfFloat(qb))) {
      const __m128d ws = _mm_set1_pd(ax.wsum[o]);
      qr = _mm_div_pd(r, ws), qg = _mm_div_pd(g, ws), qb = _mm_div_pd(b, ws);
    }
    const __m128 rg = _mm_unpacklo_ps(_mm_cvtpd_ps(qr), _mm_cvtpd_ps(qg));  // ra ga rb gb
    const __m128 fb = _mm_cvtpd_ps(qb);
    _mm_storel_pi(reinterpret_cast<__m64*>(da), rg);
    _mm_storeh_pi(reinterpret_cast<__m64*>(db), rg);
    da[2] = _mm_cvtss_f32(fb), db[2] = _mm_cvtss_f32(_mm_shuffle_ps(fb, fb, 1));
  }
}

void pairPass3(const double* pp, float* da, float* db, const Axis& ax) {
  switch (ax.taps) {
    case 1:
      return pairPass3<1>(pp, da, db, ax);
    case 2:
      return pairPass3<2>(pp, da, db, ax);
    case 3:
      return pairPass3<3>(pp, da, db, ax);
    case 4:
      return pairPass3<4>(pp, da, db, ax);
    case 5:
      return pairPass3<5>(pp, da, db, ax);
    default:
      return pairPass3<0>(pp, da, db, ax);
  }
}

// toByte of each of n sums.
void toBytes(const double* sum, int n, double wsum, double inv, bool exact, int32_t* out) {
  const __m128d vinv = _mm_set1_pd(inv), half = _mm_set1_pd(0.5);
  const __m128d lo = _mm_set1_pd(1e-9), hi = _mm_set1_pd(1 - 1e-9);
  int i = 0;
  if (exact) {
    for (; i + 2 <= n; i += 2) {
      const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(sum + i), vinv), half);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(t));
    }
  }
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(sum + i), vinv), half);
    const __m128i k = _mm_cvttpd_epi32(t);
    const __m128d frac = _mm_sub_pd(t, _mm_cvtepi32_pd(k));
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(frac, lo), _mm_cmpgt_pd(frac, hi)))) {
      // Near a tie: divide. The sums are never negative and their quotients never above 255
      // by more than rounding, so trunc(v + 0.5) is round8(v) here. wsum is not 0 (exact).
      const __m128d v = _mm_div_pd(_mm_loadu_pd(sum + i), _mm_set1_pd(wsum));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(_mm_add_pd(v, half)));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), k);
    }
  }
  for (; i < n; ++i) out[i] = toByte(sum[i], wsum, inv);
}
#endif

// out[i] = sum over taps of in_t[i] * w_t, in tap order, starting from the first product.
template <class In>
void weightedSum(const In* const* in, const double* wt, int taps, double* out, int n) {
  if (taps == 0) {
    std::fill_n(out, n, 0.0);
    return;
  }
  const In* f = in[0];
  const double w0 = wt[0];
  for (int i = 0; i < n; ++i) out[i] = f[i] * w0;
  for (int t = 1; t < taps; ++t) {
    if (wt[t] == 0) continue;
    const In* g = in[t];
    const double w = wt[t];
    for (int i = 0; i < n; ++i) out[i] = g[i] * w + out[i];
  }
}

// resizeRGBA's first pass: all four channels, any tap count; the stamp is small.
void rowPass4(const uint8_t* src, float* dst, const Axis& ax) {
  const int T = ax.taps;
  const int* idx = ax.index.data();
  const double* wt = ax.weight.data();
  for (int o = 0; o < ax.n; ++o, idx += T, wt += T, dst += 4) {
    double s[4] = {};
    for (int t = 0; t < T; ++t) {
      const uint8_t* p = src + 4 * static_cast<size_t>(idx[t]);
      for (int c = 0; c < 4; ++c) s[c] = p[c] * wt[t] + s[c];
    }
    for (int c = 0; c < 4; ++c) dst[c] = static_cast<float>(sample(s[c], ax.wsum[o]));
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
  ImagePtr out, reuse;
  std::vector<uint8_t> inRow;     // byRows: the decoder's rows (two, to pair them up)
  const uint8_t* held = nullptr;  // byRows: an even row waiting for its partner
  std::vector<double> pairs;      // byRows: two rows' colours as double pairs
  std::vector<float> ring;        // byRows: first-pass rows, one per source row in the window
  std::vector<uint8_t> srcRing;   // !byRows: source rows in the window
  std::vector<double> acc;
  std::vector<float> column;            // !byRows: first-pass values of one upright column
  std::vector<const float*> rows;       // byRows: the ring rows one output row reads
  std::vector<const uint8_t*> srcRows;  // !byRows: the ring rows one output column reads
  std::vector<int32_t> bytes;           // byRows: one output row's values before packing

  float* ringRow(int y) { return ring.data() + static_cast<size_t>(y % cap) * first.n * 3; }
  void firstPass(int y, const uint8_t* row);

  void emitRow(int oy);
  void emitColumn(int ox);
  void emitReady(int y);
};

Reducer::Reducer(int limit, int orientation, ImagePtr reuse) : s_(std::make_unique<State>()) {
  s_->limit = limit;
  s_->reuse = std::move(reuse);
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
  // Rows are folded in pairs, so the window holds one more row than an output reads.
  s.cap = s.rowAxis->span + (s.byRows ? 1 : 0);
  const bool reversed = s.byRows ? s.orientation == 3 : s.orientation == 6;
  s.next = reversed ? s.rowAxis->n - 1 : 0;
  s.step = reversed ? -1 : 1;
  const bool fits = s.reuse && s.reuse->rect.minX == 0 && s.reuse->rect.minY == 0 &&
                    s.reuse->width() == nw && s.reuse->height() == nh && s.reuse->stride == 4 * nw;
  s.out = fits ? std::move(s.reuse) : Image::make(nw, nh);
  s.reuse.reset();
  if (s.byRows) {
    s.inRow.resize(8 * static_cast<size_t>(width));
#if defined(__SSE2__)
    s.pairs.resize(6 * static_cast<size_t>(width));
#endif
    s.bytes.resize(static_cast<size_t>(nw) * 3);
    s.ring.resize(static_cast<size_t>(s.cap) * nw * 3);
    s.acc.resize(static_cast<size_t>(nw) * 3);
    s.rows.resize(std::max(1, s.second.taps));
  } else {
    s.srcRing.resize(static_cast<size_t>(s.cap) * width * 4);
    s.acc.resize(static_cast<size_t>(width) * 4);
    s.srcRows.resize(std::max(1, s.first.taps));
    s.column.resize(static_cast<size_t>(width) * 3);
  }
  s.emitReady(-1);
  return true;
}

uint8_t* Reducer::rowBuffer(int y) {
  State& s = *s_;
  if (s.collect) return s.out->row(y);
  if (s.byRows) return s.inRow.data() + static_cast<size_t>(y & 1) * s.w * 4;
  return s.srcRing.data() + static_cast<size_t>(y % s.cap) * s.w * 4;
}

void Reducer::rowDone(int y) {
  State& s = *s_;
  if (s.collect) return;
  if (s.byRows) {
    s.firstPass(y, s.inRow.data() + static_cast<size_t>(y & 1) * s.w * 4);
  } else {
    s.emitReady(y);
  }
}

void Reducer::pushRow(int y, const uint8_t* rgba) {
  State& s = *s_;
  if (s.collect || !s.byRows) {
    std::memcpy(rowBuffer(y), rgba, 4 * static_cast<size_t>(s.w));
    rowDone(y);
    return;
  }
  s.firstPass(y, rgba);
}

// The first pass of row y, whose bytes stay valid until row y + 1 has been fed.
void Reducer::State::firstPass(int y, const uint8_t* row) {
#if defined(__SSE2__)
  if (y % 2 == 0 && y + 1 < h) {
    held = row;
    return;
  }
  if (held) {
    pairUp(held, row, pairs.data(), w);
    pairPass3(pairs.data(), ringRow(y - 1), ringRow(y), first);
    held = nullptr;
    emitReady(y);
    return;
  }
#endif
  rowPass3(row, ringRow(y), first);
  emitReady(y);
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
  for (int t = 0; t < T; ++t) rows[t] = ring.data() + static_cast<size_t>(idx[t] % cap) * n;
  weightedSum(rows.data(), second.weight.data() + static_cast<size_t>(oy) * T, T, acc.data(), n);
  const double ws = second.wsum[oy], inv = second.inv[oy];
  uint8_t* dst = out->row(oy);
#if defined(__SSE2__)
  toBytes(acc.data(), n, ws, inv, second.exact[oy], bytes.data());
  const int32_t* v = bytes.data();
  for (int ox = 0; ox < first.n; ++ox, dst += 4, v += 3) {
    // Bytes R, G, B, A in memory order on this little-endian target.
    const uint32_t px = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
                        static_cast<uint32_t>(v[2]) << 16 | 0xFF000000u;
    std::memcpy(dst, &px, 4);
  }
#else
  const double* a = acc.data();
  for (int ox = 0; ox < first.n; ++ox, dst += 4, a += 3) {
    dst[0] = toByte(a[0], ws, inv);
    dst[1] = toByte(a[1], ws, inv);
    dst[2] = toByte(a[2], ws, inv);
    dst[3] = 255;
  }
#endif
}

// Both passes of one output column: the first along the source rows in the ring (on all four
// bytes of each pixel, which keeps the loop contiguous; alpha is then dropped), the second
// along the source row itself.
void Reducer::State::emitColumn(int ox) {
  const int T = first.taps;
  const int* idx = first.index.data() + static_cast<size_t>(ox) * T;
  for (int t = 0; t < T; ++t)
    srcRows[t] = srcRing.data() + static_cast<size_t>(idx[t] % cap) * w * 4;
  weightedSum(srcRows.data(), first.weight.data() + static_cast<size_t>(ox) * T, T, acc.data(),
              4 * w);
  const double ws1 = first.wsum[ox], inv1 = first.inv[ox];
#if defined(__SSE2__)
  const __m128d vinv = _mm_set1_pd(inv1);
  const bool exact1 = first.exact[ox];
  for (int x = 0; x < w; ++x) {
    const double* a = acc.data() + 4 * static_cast<size_t>(x);
    __m128d rg = _mm_mul_pd(_mm_loadu_pd(a), vinv);
    __m128d b = _mm_mul_pd(_mm_load_sd(a + 2), vinv);
    if (!exact1 && (nearHalfFloat(rg) | nearHalfFloat(b))) {
      const __m128d ws = _mm_set1_pd(ws1);
      rg = _mm_div_pd(_mm_loadu_pd(a), ws);
      b = _mm_div_pd(_mm_load_sd(a + 2), ws);
    }
    float* col = column.data() + 3 * static_cast<size_t>(x);
    _mm_storel_pi(reinterpret_cast<__m64*>(col), _mm_cvtpd_ps(rg));
    _mm_store_ss(col + 2, _mm_cvtpd_ps(b));
  }
#else
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) column[3 * x + c] = toFloat(acc[4 * x + c], ws1, inv1);
  }
#endif
  const int T2 = second.taps;
  const int* idx2 = second.index.data();
  const double* wt2 = second.weight.data();
  for (int oy = 0; oy < second.n; ++oy, idx2 += T2, wt2 += T2) {
    double r = 0, g = 0, b = 0;
    for (int t = 0; t < T2; ++t) {
      const float* f = column.data() + 3 * static_cast<size_t>(idx2[t]);
      r = f[0] * wt2[t] + r;
      g = f[1] * wt2[t] + g;
      b = f[2] * wt2[t] + b;
    }
    uint8_t* dst = out->row(oy) + 4 * static_cast<size_t>(ox);
    const double ws = second.wsum[oy], inv = second.inv[oy];
#if defined(__SSE2__)
    const double sums[3] = {r, g, b};
    int32_t v[3];
    toBytes(sums, 3, ws, inv, second.exact[oy], v);
    const uint32_t px = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
                        static_cast<uint32_t>(v[2]) << 16 | 0xFF000000u;
    std::memcpy(dst, &px, 4);
#else
    dst[0] = toByte(r, ws, inv);
    dst[1] = toByte(g, ws, inv);
    dst[2] = toByte(b, ws, inv);
    dst[3] = 255;
#endif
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
  for (int y = 0; y < image->height(); ++y) reducer.pushRow(y, image->row(image->rect.minY + y));
  return reducer.result();
}

ConstImagePtr resizeRGBA(ConstImagePtr image, int tw, int th) {
  const int sw = image->width(), sh = image->height();
  if (tw == sw && th == sh) return image;
  const Axis ax = makeAxis(sw, tw, false, Weights::kResize);
  const Axis ay = makeAxis(sh, th, false, Weights::kResize);
  std::vector<float> buf(static_cast<size_t>(tw) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    rowPass4(image->row(image->rect.minY + y), buf.data() + static_cast<size_t>(y) * tw * 4, ax);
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
