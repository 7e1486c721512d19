// lumaro-photogen: writes a sample event folder of real JPEG photos (scenes as subfolders, some
// portrait shots stored sideways with an EXIF orientation) for demos and black-box tests.
#include "imaging/codec.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using lumaro::imaging::Image;

// A soft gradient with a few discs, different for every seed, so previews are worth looking at.
std::shared_ptr<Image> picture(int w, int h, int seed) {
  auto img = Image::make(w, h);
  // (seed*37)%10 lies in 0..9, so the disc centre falls between 30% and 66% of the width; for
  // example, seed 1 gives 7 and cx = 0.58w, or 928 for w = 1600.
  const double cx = w * (0.3 + 0.4 * ((seed * 37) % 10) / 10.0), cy = h * 0.5;
  const double r = std::min(w, h) * 0.25;
  for (int y = 0; y < h; ++y) {
    // Each pixel takes four bytes; the fourth is always set to 255.
    uint8_t* row = img->row(y);
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const bool disc = d < r;
      // The integer division keeps the gradient in 40..159, since x < w.
      row[4 * x] = static_cast<uint8_t>(disc ? 232 : 40 + 120 * x / w);
      row[4 * x + 1] = static_cast<uint8_t>(disc ? 74 : 60 + (seed * 23) % 100);
      row[4 * x + 2] = static_cast<uint8_t>(disc ? 95 : 90 + 120 * y / h);
      row[4 * x + 3] = 255;
    }
  }
  return img;
}

// An APP1 EXIF segment holding only the orientation tag, big-endian.
std::string exifSegment(int orientation) {
  // The orientation sits in the low byte of the big-endian SHORT value field, so only values up to
  // 255 fit.
  const unsigned char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD0 at 8
                                0, 1,                          // one entry
                                0x01, 0x12, 0, 3, 0, 0, 0, 1,  // Orientation, SHORT, count 1
                                0, static_cast<unsigned char>(orientation), 0, 0,
                                0, 0, 0, 0};  // no next IFD
  // The explicit length 6 is needed because the literal holds NUL bytes.
  std::string payload = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
  // The APP1 length counts its own two bytes and the payload but not the FF E1 marker: 6 + 26 = 32
  // payload bytes give 34.
  const size_t len = payload.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + payload;
}

int usage() {
  std::fprintf(stderr,
               "usage: lumaro-photogen DIR [--count N] [--scenes A,B,...] [--size WxH] "
               "[--top N] [--rotated N]\n"
               "  writes N photos per scene (and --top N directly in DIR); --rotated N of each scene\n"
               "  are portrait shots stored sideways with EXIF orientation 6.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::filesystem::path dir = lumaro::platform::pathFromUtf8(argv[1]);
  int count = 8, top = 0, rotated = 2, w = 1600, h = 1067;
  std::vector<std::string> scenes = {"Largada", "Carrera", "Llegada"};
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so a trailing flag without one prints usage.
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--count") {
      count = std::atoi(v.c_str());
    } else if (a == "--top") {
      top = std::atoi(v.c_str());
    } else if (a == "--rotated") {
      rotated = std::atoi(v.c_str());
    } else if (a == "--size") {
      if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1) return usage();
    } else if (a == "--scenes") {
      scenes.clear();
      // Empty names are skipped. With "A,,B" this gives two scenes. With "A," start reaches
      // v.size(), the empty tail is dropped, and npos ends the loop.
      for (size_t start = 0; start <= v.size();) {
        const size_t comma = v.find(',', start);
        const std::string s = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!s.empty()) scenes.push_back(s);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      return usage();
    }
  }
  int seed = 0, written = 0;
  // The seed is shared across calls, so every file in the run gets its own name and picture. The
  // --top photos come first, starting at IMG_0001.
  auto write = [&](const std::filesystem::path& folder, int n, int sideways) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int i = 0; i < n; ++i, ++seed) {
      // The first `sideways` photos of each folder get the tag; when --rotated is at least
      // --count, all of them do.
      const bool turn = i < sideways;
      std::string jpeg = lumaro::imaging::encodeJPEG(*picture(w, h, seed), 85);
      // Offset 2 is just past the two-byte SOI marker, so the APP1 segment becomes the first
      // segment.
      if (turn) jpeg.insert(2, exifSegment(6));  // stored landscape, shown portrait
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", seed + 1);
      // The temporary stream closes at the end of this statement.
      std::ofstream(folder / name, std::ios::binary) << jpeg;
      ++written;
    }
  };
  write(dir, top, 0);
  // Scene names go through pathFromUtf8, like DIR itself.
  for (const std::string& s : scenes) write(dir / lumaro::platform::pathFromUtf8(s), count, rotated);
  std::printf("%d photos in %s\n", written, argv[1]);
  return 0;
}
