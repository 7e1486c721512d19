// JSON helpers.
#include "platform/json.h"

#include <cmath>

namespace lumaro::json {

Json parse(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

std::string htmlSafe(std::string text) {
  std::string out;
  // Each escape turns one byte into six, so the extra 16 bytes leave room for a few escapes before
  // the string has to grow.
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // In UTF-8, U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9, so the two trailing bytes
      // are consumed here along with the lead byte.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Most text needs no escape: copy such runs whole.
    size_t run = i;
    while (run < s.size()) {
      const auto b = static_cast<unsigned char>(s[run]);
      // A run stops at a control byte, any non-ASCII byte, a quote, a backslash or an
      // HTML-sensitive character; only these need the slower handling below.
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Copy a valid UTF-8 sequence as it is; anything else is one replacement character.
      const size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A
      // stray continuation byte or a byte of F8 and up gives 0, which is invalid. A sequence cut
      // off by the end of `s` is also invalid.
      bool valid = n != 0 && i + n <= s.size();
      // The code point starts from the payload bits of the lead byte, and each continuation byte
      // adds 6 more bits. For example, "é" is C3 A9: n=2, cp starts at 0x03, then (0x03<<6)|0x29 =
      // 0xE9.
      uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; valid && k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        valid = (cc & 0xC0) == 0x80;
        cp = (cp << 6) | (cc & 0x3F);
      }
      // This rejects overlong forms (C0 80 decodes to 0, which is below 0x80), UTF-16 surrogates,
      // and anything above U+10FFFF.
      valid = valid && !(n == 2 && cp < 0x80) && !(n == 3 && cp < 0x800) &&
              !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (!valid) {
        out += "\\ufffd";
        // Only one byte is skipped, so the bytes after it are checked again; a run of stray
        // continuation bytes gives one U+FFFD each.
        ++i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        i += n;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string dumpSafe(const Json& v) {
  // A -1 indent gives compact output, and `false` keeps non-ASCII as UTF-8. The `replace` handler
  // writes U+FFFD for invalid UTF-8 instead of throwing, and htmlSafe then escapes the result.
  return htmlSafe(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string dumpSafe(const OrderedJson& v) {
  return htmlSafe(v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // Json objects iterate in byte order of their keys, so "last" means last in that order.
    // Looking up "name" in {"NAME":1,"Name":2} gives 2, because "NAME" sorts before "Name".
    if (it.key() == key) return &it.value();  // an exact match is preferred
    if (equalsIgnoreCase(it.key(), key)) found = &it.value();
  }
  return found;
}

void readString(const Json& obj, std::string_view key, std::string& out) {
  if (const Json* v = member(obj, key); v && v->is_string()) out = v->get<std::string>();
}

void readBool(const Json& obj, std::string_view key, bool& out) {
  if (const Json* v = member(obj, key); v && v->is_boolean()) out = v->get<bool>();
}

void readDouble(const Json& obj, std::string_view key, double& out) {
  if (const Json* v = member(obj, key); v && v->is_number()) out = v->get<double>();
}

bool readInt64(const Json& obj, std::string_view key, int64_t& out) {
  const Json* v = member(obj, key);
  // A missing or null member is a success that leaves `out` unchanged; only a present member of
  // the wrong kind returns false.
  if (!v || v->is_null()) return true;
  if (v->is_number_integer()) {
    // An unsigned value above INT64_MAX, such as 9223372036854775808, would wrap when read as
    // int64_t.
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = v->get<int64_t>();
    return true;
  }
  if (v->is_number_float()) {
    // A float literal such as 3.0 is still a whole number; 3.5 is not.
    const double d = v->get<double>();
    // The bounds are ±2^63: the lower one is allowed (INT64_MIN), the upper one is not. NaN fails
    // the trunc comparison, and infinities fail the range test.
    if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return false;
    out = static_cast<int64_t>(d);
    return true;
  }
  return false;
}

}  // namespace lumaro::json
