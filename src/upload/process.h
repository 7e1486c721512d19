// The two JPEG renditions of a photo file: the full one (upright, <= 2400 px, q90, never
// watermarked) and the preview (<= 1200 px, q80, watermarked on request).
#pragma once

#include <string>

#include "imaging/image.h"
#include "platform/result.h"

namespace lumaro::upload {

struct Renditions {
  std::string full, preview;  // JPEG bytes; both empty on failure
  int width = 0, height = 0;  // of the full rendition; 0 on failure
  Error error;                // openError(), imaging::decodeError() or noWatermarkError()
};

/// The one error value of a photo file that cannot be opened.
const Error& openError();

/// Builds both renditions of the photo at `path` (UTF-8).
Renditions process(const std::string& path, bool watermark);

/// Decoded images are always premultiplied RGBA already, so this is the image itself.
imaging::ImagePtr toRGBA(imaging::ImagePtr decoded);

/// The renditions' pixels before encoding, for checking them and for measuring the stages.
struct RenditionPixels {
  imaging::ImagePtr full, preview;
  Error error;
};

struct Limits {
  int full = 2400, preview = 1200;
};

/// The steps of `process` up to the encoding, with the longest sides as parameters.
RenditionPixels renditionPixels(const std::string& path, bool watermark, Limits limits = {});

}  // namespace lumaro::upload
