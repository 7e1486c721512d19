// Unicode-aware trimming and upper-casing.
#include "app/text.h"

#include <cstdint>

namespace lumaro::app {
namespace {

// Decodes one UTF-8 code point at s[i]; returns its length, or 0 for an invalid sequence.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
  // stray continuation byte or 0xF8 and above give 0.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence that would run past the end of `s` counts as invalid.
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

// This is the inverse of decode, picking the length from the code point. For example, 0x39C
// becomes CE 9C.
void encode(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

uint32_t upper(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp == 0xB5) return 0x39C;
  // This covers the Latin-1 small letters except the division sign. For example, 0xE9 becomes
  // 0xC9; 0xDF lies below the range and stays.
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x17F) {
    // Latin Extended-A pairs capitals and small letters as even/odd, shifted around two gaps.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1) ? cp : cp - 1;
    // Dotless i maps to ASCII 'I'. Kra and 0x149 have no simple capital and stay unchanged.
    if (cp == 0x131 || cp == 0x138 || cp == 0x149) return cp == 0x131 ? 'I' : cp;
    if (cp == 0x17F) return 'S';
    // Elsewhere in the block the capitals are even. For example, 0x101 becomes 0x100, while 0x130
    // and 0x178 stay as they are.
    return (cp & 1) ? cp - 1 : cp;
  }
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 0x20;
  if (cp == 0x3C2) return 0x3A3;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  // Cyrillic 0x450 to 0x45F map to 0x400 to 0x40F. For example, 0x451 becomes 0x401.
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

}  // namespace

std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    uint32_t cp = 0;
    const size_t n = decode(s, begin, cp);
    // An invalid byte ends leading trimming, so it and everything after it are kept.
    if (n == 0 || !isSpace(cp)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t cp = 0;
    const size_t n = decode(s, start, cp);
    // The lead byte must decode to exactly the bytes up to `end`. For "a" C2 A0 the walk stops at
    // C2, which decodes 2 bytes, so NBSP is trimmed and `end` becomes 1. A stray continuation byte
    // stops trimming.
    if (n != end - start || !isSpace(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string toUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = decode(s, i, cp);
    if (n == 0) {
      // An undecodable byte is copied as it is, and the scan moves on by one byte.
      out += s[i++];
      continue;
    }
    encode(upper(cp), out);
    i += n;
  }
  return out;
}

}  // namespace lumaro::app
