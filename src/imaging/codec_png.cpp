// PNG decoding on libpng; its error jumps end inside this file.
#include "imaging/codec.h"
#include "imaging/codec_internal.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace lumaro::imaging {
namespace {

// A read cursor over the caller's bytes. `pos` never exceeds `size`.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Because pos ≤ size, the subtraction cannot underflow. A short read raises a libpng error,
  // which jumps back to decodeFrame.
  if (n > r->size - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// Jumps to the setjmp in decodeFrame instead of returning, as libpng requires of an error handler.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are ignored, so only errors end a decode.
void onWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals live in this frame, which libpng may jump over; the image
// itself belongs to the caller's sink.
bool decodeFrame(Reader* reader, RowSink& sink, int64_t maxPixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, reader, readBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // 64-bit product, so a huge width and height cannot overflow before the cap is checked.
  if (static_cast<int64_t>(width) * height > maxPixels) png_error(png, "too large");
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool hasTRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // These transforms bring every colour type and bit depth to 8-bit RGBA: palette and grey
  // expanded, tRNS turned into alpha, 16 bits stripped, grey copied to RGB, and opaque alpha added
  // when there is none.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTRNS) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTRNS)
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  // Seven passes for Adam7 interlacing, one otherwise.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms every row must be exactly 4 bytes per pixel. Any other layout is refused.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "layout");
  if (!sink.start(static_cast<int>(width), static_cast<int>(height))) png_error(png, "refused");
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass writes its pixels into the same row buffers, so the rows are complete only after
    // the last pass.
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, sink.rowBuffer(static_cast<int>(y)), nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void premultiply(Image& image) {
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* p = image.row(y);
    for (int x = 0; x < image.width(); ++x, p += 4) {
      const unsigned a = p[3];
      // Opaque pixels are left unchanged.
      if (a == 255) continue;
      // Rounded to nearest. For example, 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 0
      // gives black.
      p[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
      p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      p[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
    }
  }
}

}  // namespace

namespace detail {

ImagePtr pngDecode(std::string_view bytes, int64_t maxPixels) {
  Reader reader{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
  ImageSink sink;
  // Null on any decode failure, including the pixel cap and a refused layout.
  if (!decodeFrame(&reader, sink, maxPixels) || !sink.image) return nullptr;
  premultiply(*sink.image);
  return sink.image;
}

}  // namespace detail
}  // namespace lumaro::imaging
