// Box (area-average) resampling: reduction to a longest side, and resizing to an exact size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/codec.h"
#include "imaging/image.h"

namespace lumaro::imaging {

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

/// The size `downscale` gives a w x h image: the same size when it is not larger than `limit`.
Size reducedSize(int w, int h, int limit);

/// Reduces `image` so that its longer side is `limit`, averaging R, G and B and writing alpha
/// 255; returns `image` itself when it is not larger than that.
ImagePtr downscale(ImagePtr image, int limit);

/// Resizes `image` to tw x th on all four channels; returns `image` itself when the size is
/// unchanged, and the caller then only reads it.
ConstImagePtr resizeRGBA(ConstImagePtr image, int tw, int th);

/// Computes orient(image, orientation) followed by downscale(.., limit) from rows fed one at
/// a time (as a decoder delivers them), without holding the whole image: each source row is
/// folded into the reduction as it arrives, and the two passes run in the order the upright
/// image would get them, so every value equals that of the two steps done one after the other.
/// When no reduction is needed the rows are collected and turned upright whole.
class Reducer final : public RowSink {
 public:
  /// `reuse`, when it has the size of the result, receives the result instead of a new image.
  Reducer(int limit, int orientation, ImagePtr reuse = nullptr);
  ~Reducer() override;

  bool start(int width, int height) override;
  uint8_t* rowBuffer(int y) override;
  void rowDone(int y) override;
  /// Feeds row y from the caller's memory (4 * width bytes), the same as rowBuffer + rowDone;
  /// the bytes must stay as they are until row y + 1 has been fed (rows are folded in pairs).
  void pushRow(int y, const uint8_t* rgba);

  /// The reduced upright image, once every row has been fed.
  ImagePtr result();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace lumaro::imaging
