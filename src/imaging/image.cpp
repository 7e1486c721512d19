// The RGBA image.
#include "imaging/image.h"

namespace lumaro::imaging {

// Both factors are widened to size_t, so the byte count is not multiplied in int.
std::shared_ptr<Image> Image::make(int w, int h) {
  auto img = std::make_shared<Image>();
  img->rect = Rect{0, 0, w, h};
  img->stride = 4 * w;
  img->pix.reset(new uint8_t[static_cast<size_t>(img->stride) * static_cast<size_t>(h)]);
  return img;
}

}  // namespace lumaro::imaging
