// Fuzzes the EXIF orientation reader: any bytes give a value, never a read outside them.
#include "imaging/orient.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the bytes given.
  std::vector<uint8_t> bytes(data, data + size);
  const int value = lumaro::imaging::exifOrientationOf(bytes.data(), bytes.size());
  if (value < 0 || value > 65535) __builtin_trap();
  return 0;
}
