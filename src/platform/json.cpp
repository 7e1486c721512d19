// JSON helpers.
#include "platform/json.h"

#include <cmath>

namespace lumaro::json {

Json parse(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

std::string htmlSafe(std::string text) {
  std::string out;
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
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string dumpSafe(const Json& v) {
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
  if (!v || v->is_null()) return true;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = v->get<int64_t>();
    return true;
  }
  if (v->is_number_float()) {
    // A float literal such as 3.0 is still a whole number; 3.5 is not.
    const double d = v->get<double>();
    if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return false;
    out = static_cast<int64_t>(d);
    return true;
  }
  return false;
}

}  // namespace lumaro::json
