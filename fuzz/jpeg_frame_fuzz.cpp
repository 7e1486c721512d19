// Fuzzes the stand-in's JPEG marker walk: never a read outside the input.
#include "devservice.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  (void)lumaro::devservice::jpegFrame(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
