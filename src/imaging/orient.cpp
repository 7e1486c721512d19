// EXIF orientation reader and rotation.
#include "imaging/orient.h"

#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace lumaro::imaging {
namespace {

// Reads past the data count as zero bytes, as in a zero-filled read window.
struct Window {
  const uint8_t* data;
  size_t n;
  // Indices at or past n read as 0, so lookahead near the window's end needs no bounds test.
  uint32_t byte(size_t i) const { return i < n ? data[i] : 0; }
  uint32_t u16be(size_t i) const { return byte(i) << 8 | byte(i + 1); }
};

struct Block {
  const uint8_t* data;
  size_t len;
  bool little;
  // Callers keep every offset read within len first, since these readers do no bounds check.
  uint32_t u16(size_t i) const {
    return little ? (data[i] | data[i + 1] << 8) : (data[i] << 8 | data[i + 1]);
  }
  uint32_t u32(size_t i) const {
    return little ? (u16(i) | u16(i + 2) << 16) : (u16(i) << 16 | u16(i + 2));
  }
};

int fromTiff(const Block& b) {
  const uint64_t ifd0 = b.u32(4);
  if (ifd0 + 2 > b.len) return 1;
  const uint32_t count = b.u16(ifd0);
  for (uint32_t k = 0; k < count; ++k) {
    // Each entry is 12 bytes after the 2-byte count, with the tag first and a short value at 8;
    // with ifd0 at 8, entry 2 starts at 34.
    const uint64_t e = ifd0 + 2 + 12 * uint64_t{k};
    if (e + 12 > b.len) return 1;
    if (b.u16(e) == 0x0112) return static_cast<int>(b.u16(e + 8));
  }
  return 1;
}

}  // namespace

int exifOrientationOf(const uint8_t* data, size_t size) {
  const Window w{data, size < kExifWindow ? size : kExifWindow};
  const size_t n = w.n;
  // The data must start with the JPEG start-of-image marker FF D8.
  if (n < 4 || w.byte(0) != 0xFF || w.byte(1) != 0xD8) return 1;
  size_t i = 2;
  while (i + 4 < n) {
    if (w.byte(i) != 0xFF) return 1;
    const uint32_t marker = w.byte(i + 1);
    // The segment length counts its own two bytes but not the marker, so the next marker sits at i
    // + 2 + len.
    const size_t len = w.u16be(i + 2);
    if (marker == 0xE1 && i + 4 + len <= n) {
      static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
      bool match = true;
      for (size_t j = 0; j < 6; ++j) match = match && w.byte(i + 4 + j) == kExif[j];
      if (match) {
        // The TIFF block is len - 8 bytes, after the marker, the length and the six Exif bytes;
        // under 8 bytes it cannot hold its header.
        if (len < 16) return 1;
        const uint8_t* block = data + i + 10;
        // A first byte of 0x49 marks little-endian TIFF order.
        return fromTiff(Block{block, len - 8, block[0] == 0x49});
      }
    }
    // Image data follows start-of-scan, so the search stops there.
    if (marker == 0xDA) return 1;
    i += 2 + len;
  }
  return 1;
}

int exifOrientation(const std::filesystem::path& path) {
  std::vector<uint8_t> window(kExifWindow, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1;
  in.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(window.size()));
  const auto n = static_cast<size_t>(in.gcount());
  return exifOrientationOf(window.data(), n);
}

ImagePtr orient(ImagePtr image, int orientation) {
  if (orientation != 3 && orientation != 6 && orientation != 8) return image;
  const int w = image->width(), h = image->height();
  const bool turn = orientation != 3;
  ImagePtr out = Image::make(turn ? h : w, turn ? w : h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = std::as_const(*image).row(image->rect.minY + y);
    for (int x = 0; x < w; ++x) {
      int dx, dy;
      if (orientation == 3) {
        dx = w - 1 - x, dy = h - 1 - y;
      } else if (orientation == 6) {
        // Orientation 6 turns the image clockwise: with w 3 and h 2, source (0, 0) lands at (1,
        // 0), the top right of the 2 x 3 result; 8 turns it the other way.
        dx = h - 1 - y, dy = x;
      } else {
        dx = y, dy = w - 1 - x;
      }
      std::memcpy(out->row(dy) + 4 * static_cast<size_t>(dx), src + 4 * static_cast<size_t>(x), 4);
    }
  }
  return out;
}

}  // namespace lumaro::imaging
