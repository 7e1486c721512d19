// The RGBA image: 8 bits per channel, premultiplied alpha, bytes R, G, B, A.
#pragma once

#include <cstdint>
#include <memory>

namespace lumaro::imaging {

struct Rect {
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  int width() const { return maxX - minX; }
  int height() const { return maxY - minY; }
};

struct Image {
  Rect rect;
  int stride = 0;                  // bytes per row
  std::unique_ptr<uint8_t[]> pix;  // left uninitialised on creation: callers write every byte

  int width() const { return rect.width(); }
  int height() const { return rect.height(); }
  uint8_t* row(int y) { return pix.get() + static_cast<size_t>(y - rect.minY) * stride; }
  const uint8_t* row(int y) const { return pix.get() + static_cast<size_t>(y - rect.minY) * stride; }

  /// A new w x h image at (0, 0) with a stride of 4 * w; the pixels are not initialised.
  static std::shared_ptr<Image> make(int w, int h);
};

using ImagePtr = std::shared_ptr<Image>;
using ConstImagePtr = std::shared_ptr<const Image>;

}  // namespace lumaro::imaging
