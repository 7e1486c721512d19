// Strict base64 for the watermark answer's images.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumaro::watermark {

/// Decodes standard-alphabet base64 with padding (length a multiple of 4 once CR and LF, which
/// are skipped, are removed); nothing for any other character or a misplaced "=".
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace lumaro::watermark
