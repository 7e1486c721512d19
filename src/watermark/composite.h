// Drawing the current watermark set onto a preview rendition.
#pragma once

#include "imaging/image.h"
#include "platform/result.h"

#include <cstdint>

namespace lumaro::watermark {

/// A resized stamp above this many pixels (far beyond any preview) makes the set unusable.
inline constexpr int64_t kMaxStampPixels = 64'000'000;

/// The one process-wide error of a watermark that is required but not held; recognise it with
/// Error::is.
const Error& noWatermarkError();

/// Draws the overlay (centred, never scaled) and the resized stamp at every placement of the
/// current set onto `preview` with Porter-Duff over. Without a set, or with a stamp that would
/// exceed kMaxStampPixels: noWatermarkError(), and `preview` is untouched.
Error applyWatermark(imaging::Image& preview);

}  // namespace lumaro::watermark
