// Small JPEG fixtures for tests: grey-scale files, EXIF segments written byte by byte, and the
// marker list of a file.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

namespace lumaro::testing {

namespace detail {
inline bool greyFrame(int w, int h, const std::vector<uint8_t>& px, unsigned char** out,
                      unsigned long* size) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(px.data() + static_cast<size_t>(c.next_scanline) * w);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}
}  // namespace detail

/// A one-component JPEG of the given grey values (w * h bytes).
inline std::string greyJPEG(int w, int h, const std::vector<uint8_t>& px) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  detail::greyFrame(w, h, px, &out, &size);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

/// An APP1 segment "Exif\0\0" + TIFF block holding IFD0 with an Orientation entry.
/// `order` is "II" or "MM" (or anything else, read as big-endian).
inline std::string exifSegment(uint16_t orientation, std::string_view order = "II") {
  const bool le = order == "II";
  std::string tiff(order);
  auto u16 = [&](uint16_t v) {
    if (le)
      tiff += char(v & 0xFF), tiff += char(v >> 8);
    else
      tiff += char(v >> 8), tiff += char(v & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(le ? uint16_t(v) : uint16_t(v >> 16));
    u16(le ? uint16_t(v >> 16) : uint16_t(v));
  };
  u16(42);
  u32(8);       // IFD0 right after the header
  u16(2);       // two entries
  u16(0x010F);  // Make, ASCII: not ours
  u16(2), u32(4), u32(0);
  u16(0x0112);  // Orientation, SHORT, 1
  u16(3), u32(1), u16(orientation), u16(0);
  u32(0);  // no next IFD
  std::string seg = "\xFF\xE1";
  const size_t len = 2 + 6 + tiff.size();
  seg += char(len >> 8), seg += char(len & 0xFF);
  seg += std::string("Exif\0\0", 6) + tiff;
  return seg;
}

/// `jpeg` with `segment` inserted right after its start-of-image marker.
inline std::string withSegment(const std::string& jpeg, const std::string& segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

/// The marker bytes (the byte after 0xFF) of a JPEG file in order, entropy data skipped.
inline std::vector<uint8_t> jpegMarkers(std::string_view b) {
  std::vector<uint8_t> out;
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint8_t>(b[k]); };
  while (i + 1 < b.size() && at(i) == 0xFF) {
    const uint8_t m = at(i + 1);
    out.push_back(m);
    if (m == 0xD8) {
      i += 2;
      continue;
    }
    if (m == 0xD9 || i + 3 >= b.size()) break;
    const size_t len = (size_t(at(i + 2)) << 8) | at(i + 3);
    i += 2 + len;
    if (m == 0xDA) {
      while (i + 1 < b.size() &&
             !(at(i) == 0xFF && at(i + 1) != 0x00 && (at(i + 1) < 0xD0 || at(i + 1) > 0xD7)))
        ++i;
    }
  }
  return out;
}

/// The SOF0 components as "id:HxV:table" texts.
inline std::vector<std::string> sofComponents(std::string_view b) {
  std::vector<std::string> out;
  size_t p = b.find("\xFF\xC0");
  if (p == std::string_view::npos) return out;
  const size_t n = static_cast<uint8_t>(b[p + 9]);
  for (size_t c = 0; c < n; ++c) {
    const auto* q = reinterpret_cast<const uint8_t*>(b.data() + p + 10 + 3 * c);
    out.push_back(std::to_string(q[0]) + ":" + std::to_string(q[1] >> 4) + "x" +
                  std::to_string(q[1] & 15) + ":" + std::to_string(q[2]));
  }
  return out;
}

}  // namespace lumaro::testing
