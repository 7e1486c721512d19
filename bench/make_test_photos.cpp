// Makes the generated benchmark photos from a real one: a camera-sized 24-MP JPEG (enlarged,
// with grain so that it compresses like a sensor image), the same with EXIF orientation 6, and
// a 12-MP PNG. Usage: make-test-photos SOURCE.jpg OUTPUT_DIR
#include "imaging/codec.h"
#include "imaging/resample.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using lumaro::imaging::ConstImagePtr;
using lumaro::imaging::Image;
using lumaro::imaging::ImagePtr;

// A fixed seed makes the grain the same on every run. Each of a pixel's first three bytes gets the
// seed's top byte mod 2a+1, minus a, so amplitude 7 adds -7..7, clamped to 0..255. The fourth byte
// is left alone.
void addGrain(Image& img, int amplitude) {
  uint32_t seed = 12345;
  for (int y = 0; y < img.height(); ++y) {
    uint8_t* p = img.row(y);
    for (int x = 0; x < img.width(); ++x, p += 4) {
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int v = p[c] + static_cast<int>(seed >> 24) % (2 * amplitude + 1) - amplitude;
        p[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

// An EXIF segment whose IFD0 holds only the Orientation tag, little-endian.
std::string exifOrientationSegment(uint16_t value) {
  const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                           char(value & 0xFF) + char(value >> 8) + std::string(6, '\0');
  // The segment length counts its own two bytes and the six-byte Exif header but not the marker.
  // So 26 TIFF bytes give 34, which is written high byte first.
  const size_t len = 2 + 6 + tiff.size();
  return std::string("\xFF\xE1") + char(len >> 8) + char(len & 0xFF) + std::string("Exif\0\0", 6) +
         tiff;
}

void appendBytes(png_structp png, png_bytep data, size_t n) {
  std::fwrite(data, 1, n, static_cast<FILE*>(png_get_io_ptr(png)));
}
void noFlush(png_structp) {}

bool writePNG(const Image& img, FILE* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error after this point, and the structs are freed before
  // returning false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, noFlush);
  // Level 3 on zlib's 0 to 9 scale trades some file size for a quicker write.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, img.width(), img.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // png_write_row takes a non-const pointer, hence the cast; rows go out as stored, four bytes per
  // pixel.
  for (int y = 0; y < img.height(); ++y) png_write_row(png, const_cast<uint8_t*>(img.row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.jpg OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ConstImagePtr photo = lumaro::imaging::decodeImg(src);
  if (!photo) {
    std::fprintf(stderr, "cannot decode %s\n", argv[1]);
    return 1;
  }
  const std::string dir = argv[2];

  // The cast lets addGrain change the resized image in place; the result is 6000x4000, 24 MP,
  // whatever the source's size.
  ImagePtr big = std::const_pointer_cast<Image>(lumaro::imaging::resizeRGBA(photo, 6000, 4000));
  addGrain(*big, 7);
  const std::string jpg = lumaro::imaging::encodeJPEG(*big, 92);
  // Drops this pointer's hold on the 96,000,000-byte 24-MP buffer before the PNG is built.
  big.reset();
  if (!save(dir + "/generated-24mp.jpg", jpg) ||
      !save(dir + "/generated-24mp-orientation6.jpg",
            jpg.substr(0, 2) + exifOrientationSegment(6) + jpg.substr(2))) {
    std::fprintf(stderr, "cannot write to %s\n", dir.c_str());
    return 1;
  }

  // Resized from the decoded source rather than the grained image, so the PNG has no grain.
  ConstImagePtr mid = lumaro::imaging::resizeRGBA(photo, 4000, 3000);
  FILE* out = std::fopen((dir + "/generated-12mp.png").c_str(), "wb");
  // A failed fopen skips both writePNG and fclose.
  const bool ok = out && writePNG(*mid, out);
  if (out) std::fclose(out);
  if (!ok) {
    std::fprintf(stderr, "cannot write the PNG to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
