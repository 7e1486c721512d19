// Small real photo files made in the test.
#pragma once

#include <cstring>
#include <string>

#include "imaging/codec.h"
#include "support/temp_dir.h"

namespace lumaro::testing {

/// A w x h JPEG with a gradient, written to `rel` below `dir`.
inline std::filesystem::path writeJPEG(const TempDir& dir, const std::string& rel, int w, int h,
                                       int quality = 85) {
  auto img = imaging::Image::make(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img->row(y);
    for (int x = 0; x < w; ++x) {
      row[4 * x] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      row[4 * x + 1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      row[4 * x + 2] = 128;
      row[4 * x + 3] = 255;
    }
  }
  return dir.write(rel, imaging::encodeJPEG(*img, quality));
}

}  // namespace lumaro::testing
