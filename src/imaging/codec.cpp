// Format recognition and the codec entry points.
#include "imaging/codec.h"

#include "imaging/codec_internal.h"

#include <cstring>

namespace lumaro::imaging {
namespace {

bool isJPEG(std::string_view b) {
  // Only the two-byte start marker is checked; a file that fails later ends in decodeError.
  return b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8;
}

bool isPNG(std::string_view b) {
  // The full eight-byte PNG signature must match.
  return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

}  // namespace

const Error& decodeError() {
  // One shared instance is built on first use and returned by reference.
  static const Error kError("no se pudo decodificar la imagen");
  return kError;
}

Error decodeRows(std::string_view bytes, RowSink& sink, int64_t maxPixels) {
  // JPEG rows go to the sink as they are decoded. A default-constructed Error is the success
  // result.
  if (isJPEG(bytes)) return detail::jpegDecode(bytes, sink, maxPixels) ? Error() : decodeError();
  if (!isPNG(bytes)) return decodeError();
  // The PNG is first decoded whole, under the same pixel cap, and then copied into the sink row by
  // row.
  ImagePtr image = detail::pngDecode(bytes, maxPixels);
  if (!image || !sink.start(image->width(), image->height())) return decodeError();
  const size_t rowBytes = static_cast<size_t>(image->width()) * 4;
  for (int y = 0; y < image->height(); ++y) {
    std::memcpy(sink.rowBuffer(y), image->row(y), rowBytes);
    sink.rowDone(y);
  }
  return {};
}

Error decodeStreamRows(std::istream& in, RowSink& sink, int64_t maxPixels) {
  char head[8];
  in.read(head, sizeof head);
  // A stream shorter than 8 bytes gives a shorter `start`, which cannot match PNG. Under 2 bytes,
  // neither format matches.
  const std::string_view start(head, static_cast<size_t>(in.gcount()));
  if (isJPEG(start)) {
    // The head goes to the decoder so the bytes already read for recognition are not lost.
    return detail::jpegDecodeStream(in, start, sink, maxPixels) ? Error() : decodeError();
  }
  if (!isPNG(start)) return decodeError();
  std::string bytes(start);
  char piece[65536];
  // The last partial read fails but still has gcount above 0, so its bytes are appended. The next
  // read gets 0 bytes and ends the loop.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.append(piece, static_cast<size_t>(in.gcount()));
  }
  return decodeRows(bytes, sink, maxPixels);
}

ImagePtr decodeImg(std::string_view bytes) {
  // A PNG is decoded directly; a JPEG is collected through ImageSink. Empty bytes match neither
  // format and give null.
  if (isPNG(bytes)) return detail::pngDecode(bytes, kMaxPixels);
  if (!isJPEG(bytes)) return nullptr;
  detail::ImageSink sink;
  if (!detail::jpegDecode(bytes, sink, kMaxPixels)) return nullptr;
  return sink.image;
}

}  // namespace lumaro::imaging
