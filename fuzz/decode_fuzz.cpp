// Fuzzes JPEG and PNG decoding: damaged data is an error value, never a crash or a bad access.
// The pixel cap is lowered so that crafted headers cannot make the fuzzer itself run out of
// memory; the cap's own check is the same code as in the product.
#include "imaging/codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

class CheckingSink final : public lumaro::imaging::RowSink {
 public:
  bool start(int width, int height) override {
    if (width <= 0 || height <= 0) __builtin_trap();
    width_ = width, height_ = height;
    row_.assign(4 * static_cast<size_t>(width), 0);
    return true;
  }
  uint8_t* rowBuffer(int y) override {
    if (y < 0 || y >= height_) __builtin_trap();
    return row_.data();
  }
  void rowDone(int y) override {
    // Premultiplied: no colour above its alpha.
    for (int x = 0; x < width_; ++x) {
      const uint8_t* p = row_.data() + 4 * x;
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) __builtin_trap();
    }
    (void)y;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckingSink sink;
  lumaro::imaging::decodeRows(bytes, sink, 4'000'000);
  return 0;
}
