// Watermark compositing: Porter-Duff over of premultiplied RGBA, clipped to both images.
#include "watermark/composite.h"

#include "imaging/resample.h"
#include "watermark/layout.h"
#include "watermark/watermark.h"

#include <algorithm>
#include <cstdint>

namespace lumaro::watermark {
namespace {

using imaging::Image;

inline uint8_t over(unsigned s, unsigned d, unsigned sa) {
  const unsigned v = s + (d * (255 - sa) + 127) / 255;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Draws src onto dst so that src pixel (sx0 + i, sy0 + j) lands on dst pixel (dx0 + i, dy0 + j),
// for the w x h rectangle at (dx0, dy0), clipped to dst and to the pixels src has. Coordinates
// are absolute in each image's own rectangle.
void drawOver(Image& dst, const Image& src, int64_t dx0, int64_t dy0, int64_t sx0, int64_t sy0,
              int64_t w, int64_t h) {
  const int64_t x0 = std::max({dx0, int64_t{dst.rect.minX}, dx0 + src.rect.minX - sx0});
  const int64_t y0 = std::max({dy0, int64_t{dst.rect.minY}, dy0 + src.rect.minY - sy0});
  const int64_t x1 = std::min({dx0 + w, int64_t{dst.rect.maxX}, dx0 + src.rect.maxX - sx0});
  const int64_t y1 = std::min({dy0 + h, int64_t{dst.rect.maxY}, dy0 + src.rect.maxY - sy0});
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* d = dst.row(static_cast<int>(y)) + 4 * (x0 - dst.rect.minX);
    const uint8_t* s =
        src.row(static_cast<int>(y - dy0 + sy0)) + 4 * (x0 - dx0 + sx0 - src.rect.minX);
    for (int64_t x = x0; x < x1; ++x, d += 4, s += 4) {
      const unsigned sa = s[3];
      if (sa == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
      d[0] = over(s[0], d[0], sa);
      d[1] = over(s[1], d[1], sa);
      d[2] = over(s[2], d[2], sa);
      d[3] = over(sa, d[3], sa);
    }
  }
}

}  // namespace

const Error& noWatermarkError() {
  static const Error kError("no hay marca de agua cargada");
  return kError;
}

Error applyWatermark(Image& preview) {
  const WMSetPtr set = getWM();
  if (!set) return noWatermarkError();
  const int W = preview.width(), H = preview.height();
  // The size comes from the service; "tile" has no height cap, so an absurd size would ask for a
  // stamp of gigabytes. Such a set is unusable, and the preview must not go out unmarked.
  Layout layout;
  const bool stamped = set->Stamp && set->Cfg.Size > 0;
  if (stamped) {
    layout = wmLayout(W, H, set->Stamp->width(), set->Stamp->height(), set->Cfg.Pos, set->Cfg.Size);
    if (int64_t{layout.w} * layout.h > kMaxStampPixels) return noWatermarkError();
  }
  if (set->Trama) {
    const Image& t = *set->Trama;
    const int tx = t.rect.minX, ty = t.rect.minY;
    const int sx = std::max(tx, tx + (t.width() - W) / 2);
    const int sy = std::max(ty, ty + (t.height() - H) / 2);
    drawOver(preview, t, preview.rect.minX, preview.rect.minY, sx, sy, W, H);
  }
  if (stamped) {
    const imaging::ConstImagePtr s = imaging::resizeRGBA(set->Stamp, layout.w, layout.h);
    for (const pt& p : layout.pts) {
      drawOver(preview, *s, int64_t{preview.rect.minX} + p.X, int64_t{preview.rect.minY} + p.Y,
               s->rect.minX, s->rect.minY, layout.w, layout.h);
    }
  }
  return {};
}

}  // namespace lumaro::watermark
