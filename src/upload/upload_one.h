// The upload of one photo: renditions built once, then up to four attempts with growing waits.
#pragma once

#include <stop_token>
#include <string>

#include "platform/clock.h"
#include "platform/result.h"
#include "upload/scan.h"

namespace lumaro::upload {

inline constexpr const char* kNoWatermarkText = "no se subió porque falta la marca de agua";
inline constexpr const char* kUnreadableText = "no se pudo leer la imagen";

/// The error of an attempt the job's cancellation stopped (never shown to the user).
const Error& cancelledError();

/// Uploads `photo` to `gallery`; an empty Error on success. Adds both renditions' lengths to the
/// job's Bytes on success. Waits go through `clock`.
Error uploadOne(const std::stop_token& ctx, const std::string& gallery, const FileItem& photo,
                bool watermark, platform::Clock& clock);

}  // namespace lumaro::upload
