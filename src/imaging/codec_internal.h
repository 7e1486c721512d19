// The format-specific halves of the codecs, each in its own file with its own error manager.
#pragma once

#include <cstdint>
#include <istream>
#include <string_view>

#include "imaging/codec.h"

namespace lumaro::imaging::detail {

/// Collects the rows into one image.
class ImageSink final : public RowSink {
 public:
  bool start(int width, int height) override {
    image = Image::make(width, height);
    return true;
  }
  uint8_t* rowBuffer(int y) override { return image->row(y); }
  void rowDone(int) override {}
  ImagePtr image;
};

/// True when the JPEG decode ran to the end without a fatal error.
bool jpegDecode(std::string_view bytes, RowSink& sink, int64_t maxPixels);
/// The same, reading `head` and then the rest of `in` in pieces.
bool jpegDecodeStream(std::istream& in, std::string_view head, RowSink& sink, int64_t maxPixels);

/// The whole PNG as premultiplied RGBA, or null. Whole, since interlaced files complete their
/// rows only in the last pass.
ImagePtr pngDecode(std::string_view bytes, int64_t maxPixels);

}  // namespace lumaro::imaging::detail
