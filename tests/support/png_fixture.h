// Writes small PNG files of any colour type, bit depth and interlacing for tests.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

namespace lumaro::testing {

// One PNG to write. raw must hold height rows of the packed byte width libpng derives from width,
// depth and colour type.
struct PngLayout {
  int width = 1, height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<uint8_t> raw;        // rows packed as the PNG stores them
  std::vector<png_color> palette;  // PNG_COLOR_TYPE_PALETTE
  std::vector<uint8_t> trnsAlpha;  // palette tRNS
  bool grayTrns = false;           // tRNS for grey or RGB, value trnsColor
  png_color_16 trnsColor{};
};

namespace detail {
// libpng write callback: appends to the std::string that writeFrame registers as the io pointer.
inline void appendBytes(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
// Output goes straight into the string, so there is nothing to flush.
inline void noFlush(png_structp) {}
inline bool writeFrame(const PngLayout& s, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The structs are freed, and false makes writePNG
  // return an empty string.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, noFlush);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) {
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  }
  if (!s.trnsAlpha.empty()) {
    png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
  }
  // tRNS for grey or RGB images takes one colour value instead of a palette alpha list.
  if (s.grayTrns) png_set_tRNS(png, info, nullptr, 0, &s.trnsColor);
  png_write_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Returns 7 for Adam7 and 1 otherwise. libpng picks each pass's pixels from full rows, so every
  // row is written once per pass.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < s.height; ++y) {
      png_write_row(png, const_cast<uint8_t*>(s.raw.data() + rowBytes * y));
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace detail

inline std::string writePNG(const PngLayout& layout) {
  std::string out;
  // Partial bytes from a failed write are dropped so callers get an empty string.
  if (!detail::writeFrame(layout, &out)) out.clear();
  return out;
}

}  // namespace lumaro::testing
