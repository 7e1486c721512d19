// A byte string that carries the markers of a baseline JPEG of a given size, without real image
// data: enough for the stand-in service's cheap upload checks.
#pragma once

#include <string>

namespace lumaro::testing {

inline std::string fakeJpeg(int width, int height, size_t scanBytes = 16) {
  std::string b = "\xFF\xD8";
  b += std::string("\xFF\xC0\x00\x11\x08", 5);
  b += static_cast<char>(height >> 8);
  b += static_cast<char>(height & 255);
  b += static_cast<char>(width >> 8);
  b += static_cast<char>(width & 255);
  b += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  b += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  b += std::string(scanBytes, '\x55');
  b += "\xFF\xD9";
  return b;
}

}  // namespace lumaro::testing
