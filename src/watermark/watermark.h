// The watermark set: the current set behind a reader/writer lock, its cache and its download.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/image.h"

namespace lumaro::watermark {

struct WMCfg {
  std::string Pos;
  double Size = 0;
  int64_t V = 0;
};

/// A published set is never changed, only replaced; it always has Trama or Stamp.
struct WMSet {
  imaging::ConstImagePtr Trama;  // the full-frame overlay
  imaging::ConstImagePtr Stamp;  // the stamp, premultiplied, at (0, 0)
  WMCfg Cfg;
};

using WMSetPtr = std::shared_ptr<const WMSet>;

/// The current set, or null when none is held.
WMSetPtr getWM();
/// Publishes `set`; a set with neither image is stored as none.
void setWM(WMSetPtr set);

/// A premultiplied RGBA copy of `image` with its rectangle moved to (0, 0) and a stride of
/// 4 * width; null for null.
imaging::ImagePtr toPremul(const imaging::ConstImagePtr& image);

/// The cache files in the settings folder.
inline constexpr const char* kTramaFile = "wm.png";
inline constexpr const char* kStampFile = "wm-stamp.png";
inline constexpr const char* kCfgFile = "wm.json";

/// wm.json's text: compact {"pos","size","v"} in that order.
std::string encodeWMCfg(const WMCfg& cfg);
/// Reads wm.json's text leniently: a member of the wrong type leaves only that field zero.
WMCfg decodeWMCfg(std::string_view text);

/// Loads the set from the cache files in the settings folder (start-up, after loadCfg).
void loadWMCache();
/// Downloads the set from the service; replaces the set and the cache when the answer is good.
/// One download at a time: a second caller waits for the first and then downloads again.
void fetchWatermark();

}  // namespace lumaro::watermark
