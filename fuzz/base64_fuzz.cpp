// Fuzzes the strict base64 decoder: never a crash, and whatever it decodes survives a round trip.
#include "devservice.h"
#include "watermark/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = lumaro::watermark::decodeBase64(text);
  if (!bytes) return 0;
  const auto again = lumaro::watermark::decodeBase64(lumaro::devservice::base64(*bytes));
  if (!again || *again != *bytes) std::abort();
  return 0;
}
