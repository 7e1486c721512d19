// EXIF orientation: the tag read from the start of a photo file, and the three pure rotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "imaging/image.h"

namespace lumaro::imaging {

/// Bytes of a file that the orientation reader looks at.
inline constexpr size_t kExifWindow = 131072;

/// The Orientation value of IFD0 in the file's first EXIF segment, or 1 (upright as stored)
/// whenever the file cannot be read or the tag is not found where expected.
int exifOrientation(const std::filesystem::path& path);

/// The same reader over bytes already in memory; only the first kExifWindow bytes count.
int exifOrientationOf(const uint8_t* data, size_t size);

/// For 3, 6 and 8 a new upright image at (0, 0); for any other value `image` itself.
ImagePtr orient(ImagePtr image, int orientation);

}  // namespace lumaro::imaging
