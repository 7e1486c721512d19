// JPEG and PNG codecs on libjpeg-turbo and libpng. Codec errors never leave these files: a bad
// image is a null result or an Error.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "imaging/image.h"
#include "platform/result.h"

namespace lumaro::imaging {

/// Images above this many pixels are refused as undecodable rather than allocated.
inline constexpr int64_t kMaxPixels = 250'000'000;

/// Receives a decoded image row by row, top to bottom, as premultiplied RGBA.
class RowSink {
 public:
  virtual ~RowSink() = default;
  /// Called once, before any row; returning false ends the decode with the decode error.
  virtual bool start(int width, int height) = 0;
  /// Where the decoder writes the 4 * width bytes of row y.
  virtual uint8_t* rowBuffer(int y) = 0;
  /// Row y has been written.
  virtual void rowDone(int y) = 0;
};

/// The one error value of every undecodable image.
const Error& decodeError();

/// Decodes JPEG or PNG bytes, recognised by content, into `sink`. JPEG rows are delivered as
/// they are decoded, so a consumer may reduce them without holding the whole image.
Error decodeRows(std::string_view bytes, RowSink& sink, int64_t maxPixels = kMaxPixels);

/// Decodes the JPEG or PNG file open in `in`, recognised by content, into `sink`. A JPEG file is
/// read in pieces as its rows are decoded, never held whole.
Error decodeStreamRows(std::istream& in, RowSink& sink, int64_t maxPixels = kMaxPixels);

/// Decodes JPEG or PNG bytes, recognised by content, into a premultiplied RGBA image at (0, 0);
/// null for empty bytes, any other format and damaged data.
ImagePtr decodeImg(std::string_view bytes);

/// Baseline JPEG (no APPn segment, 4:2:0, standard Huffman tables) of the image's R, G and B.
std::string encodeJPEG(const Image& image, int quality);

}  // namespace lumaro::imaging
