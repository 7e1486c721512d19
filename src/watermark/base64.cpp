// Strict base64 decoding.
#include "watermark/base64.h"

#include <array>
#include <cstdint>

namespace lumaro::watermark {
namespace {

// Built at compile time: every byte maps to -1 except the 64 alphabet characters, which map to
// their 6-bit values.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  // Once CR and LF are dropped, the length must be a multiple of four. Empty input gives an empty
  // string.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    int pad = 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = clean[i + k];
      if (c == '=') {
        // Padding only in the last group's final one or two places.
        if (!last || k < 2) return std::nullopt;
        ++pad;
        // Each "=" counts as six zero bits, so the group still holds 24 bits for the byte
        // extraction below.
        group <<= 6;
        continue;
      }
      const int8_t v = kValues[static_cast<unsigned char>(c)];
      // Rejects any character outside the alphabet, and a data character after "=", so "ab=c"
      // fails.
      if (v < 0 || pad > 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    // One pad yields two bytes and two pads yield one. A full group yields three.
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>((group >> 8) & 255);
    if (pad < 1) out += static_cast<char>(group & 255);
  }
  return out;
}

}  // namespace lumaro::watermark
