// Whole-file reads and atomic whole-file replacement for the settings folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro::platform {

/// The whole content of `path`, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

/// Replaces `path` with `content` so that readers see the old file or the new one, never a
/// truncated one: writes NAME.tmp beside it, flushes it to disk, renames it over NAME.
/// `mode` is the POSIX permission bits of the new file (ignored on Windows).
bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, int mode);

/// Removes `path`; a missing file is not an error.
bool removeFile(const std::filesystem::path& path);

}  // namespace lumaro::platform
