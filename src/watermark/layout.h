// Where the watermark stamp goes on an image: its size in pixels and its top-left corners.
#pragma once

#include <string_view>
#include <vector>

namespace lumaro::watermark {

/// The top-left corner of one stamp; may lie outside the image (drawing clips).
struct pt {
  int X = 0, Y = 0;
  bool operator==(const pt&) const = default;
};

struct Layout {
  int w = 1, h = 1;  // stamp size, each at least 1
  std::vector<pt> pts;
};

/// Stamp size and placements for a W x H image, a sw x sh stamp image, the placement keyword
/// `Pos` (one of seven places, or "tile") and `Size`, the stamp width in percent of W (> 0).
Layout wmLayout(int W, int H, int sw, int sh, std::string_view Pos, double Size);

}  // namespace lumaro::watermark
