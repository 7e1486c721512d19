// JSON helpers shared by every folder: the HTML-safe writer and case-insensitive record reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumaro::json {

using Json = nlohmann::json;          // objects keep keys in byte order
using OrderedJson = nlohmann::ordered_json;  // records keep their field order

/// Parses without throwing; a malformed text gives a discarded value (see `isValid`).
Json parse(std::string_view text);
inline bool isValid(const Json& v) { return !v.is_discarded(); }

/// Compact JSON with "<", ">", "&", U+2028 and U+2029 escaped, so the text is safe inside HTML.
std::string dumpSafe(const Json& v);
std::string dumpSafe(const OrderedJson& v);
/// Makes an already dumped JSON text HTML-safe (those characters only occur inside strings).
std::string htmlSafe(std::string text);
/// Appends `s` as a quoted JSON string in the same HTML-safe form; invalid UTF-8 becomes U+FFFD.
void appendQuoted(std::string& out, std::string_view s);

/// The member of `obj` whose key equals `key` without regard to ASCII case; the last one wins
/// when several match. Null when `obj` is not an object or nothing matches.
const Json* member(const Json& obj, std::string_view key);

// Record-field readers: the field keeps its value when the member is missing, null or of another
// type, so one wrong member never spoils the others.
void readString(const Json& obj, std::string_view key, std::string& out);
void readBool(const Json& obj, std::string_view key, bool& out);
void readDouble(const Json& obj, std::string_view key, double& out);
/// Accepts only whole numbers that fit in 64 bits; returns false for a member of another type.
bool readInt64(const Json& obj, std::string_view key, int64_t& out);

}  // namespace lumaro::json
