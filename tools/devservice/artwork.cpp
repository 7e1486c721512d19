// The stand-in's watermark artwork drawn as PNG, base64, and the cheap JPEG frame check.
#include "devservice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <png.h>

namespace lumaro::devservice {
namespace {

struct Canvas {
  int w, h;
  std::vector<uint8_t> px;  // straight (not premultiplied) RGBA, as PNG stores it
  // Starts fully transparent, with every byte zero.
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Writes outside the canvas are ignored, so the drawing loops need no bounds checks of their
    // own.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

// Uses libpng's simplified write API. The first call, given a null buffer, only reports the needed
// size, and the second writes into a string of that size and may shrink it. A row stride of 0
// means packed rows of w*4 bytes. An empty result means either call failed.
std::string encodePNG(const Canvas& c) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(c.w);
  img.height = static_cast<png_uint_32>(c.h);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, c.px.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, c.px.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// A translucent white plate with a ring and three bars: reads as "a logo" on any photo.
std::string drawStamp() {
  Canvas c(360, 120);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const int r = 18;  // rounded corners
      // dx and dy measure how far the pixel lies outside the rectangle inset by r on every side.
      // Pixels farther than r from it fall in the cut corners. For example, at (0,0) dx = dy = 18,
      // and 648 > 324, so the pixel stays transparent.
      const int dx = std::max({r - x, x - (c.w - 1 - r), 0});
      const int dy = std::max({r - y, y - (c.h - 1 - r), 0});
      if (dx * dx + dy * dy > r * r) continue;
      c.set(x, y, 255, 255, 255, 150);
      // A ring between radius 30 and 42 around (60, 60), drawn over the plate.
      const double ring = std::hypot(x - 60.0, y - 60.0);
      if (ring >= 30 && ring <= 42) c.set(x, y, 40, 40, 40, 220);
      const bool bar =
          x >= 120 && x < 330 &&
          ((y >= 30 && y < 46) || (y >= 54 && y < 66 && x < 290) || (y >= 74 && y < 86 && x < 250));
      if (bar) c.set(x, y, 40, 40, 40, 220);
    }
  }
  return encodePNG(c);
}

// A sparse diagonal lattice, faint enough to leave the photo readable.
std::string drawTrama() {
  Canvas c(800, 600);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      // Lines two pixels wide every 64 pixels along both diagonals. Adding 6400 keeps x - y
      // non-negative for the modulo, since y stays below 600.
      if ((x + y) % 64 < 2 || (x - y + 6400) % 64 < 2) c.set(x, y, 255, 255, 255, 60);
    }
  }
  return encodePNG(c);
}

// Reads a big-endian 16-bit value. The caller must keep at + 1 within the string.
int be16(std::string_view b, size_t at) {
  return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}

}  // namespace

// Drawn once on first use. Every later call returns the same string.
const std::string& stampPNG() {
  static const std::string png = drawStamp();
  return png;
}

const std::string& tramaPNG() {
  static const std::string png = drawTrama();
  return png;
}

// Every 3 input bytes become 4 letters. A 1-byte tail gives two letters and "==", and a 2-byte
// tail gives three letters and "=". For example, "f" (0x66) becomes "Zg==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Requires SOI at the start and EOI at the end, then walks the marker segments after SOI. It
// records the size from the baseline frame (C0) and stops at the first scan (DA). On success the
// error stays empty.
JpegFrame jpegFrame(std::string_view b) {
  JpegFrame f;
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) {
    f.error = "not a JPEG";
    return f;
  }
  if (uint8_t(b[b.size() - 2]) != 0xFF || uint8_t(b[b.size() - 1]) != 0xD9) {
    f.error = "JPEG without EOI";
    return f;
  }
  bool frame = false;
  size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (uint8_t(b[pos]) != 0xFF) {
      f.error = "JPEG marker expected";
      return f;
    }
    while (pos < b.size() && uint8_t(b[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) break;
    const uint8_t m = uint8_t(b[pos++]);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (m == 0xD8 || m == 0xD9) {
      f.error = "JPEG ends before its scan";
      return f;
    }
    if (pos + 2 > b.size()) break;
    const int len = be16(b, pos);
    // A segment length counts its own two bytes, so a value below 2 is malformed. A segment that
    // would run past the end ends the walk with "JPEG truncated".
    if (len < 2 || pos + size_t(len) > b.size()) break;
    if (m == 0xC0) {
      if (len < 8) break;
      // After the two length bytes, C0 holds one precision byte, then the height, then the width.
      f.height = be16(b, pos + 3);
      f.width = be16(b, pos + 5);
      frame = true;
    } else if (m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      f.error = "JPEG not baseline";
      return f;
    } else if (m == 0xDA) {
      if (!frame)
        f.error = "JPEG scan before its frame";
      else if (f.width == 0 || f.height == 0)
        f.error = "JPEG frame of size zero";
      return f;
    }
    pos += size_t(len);
  }
  f.error = "JPEG truncated";
  return f;
}

}  // namespace lumaro::devservice
