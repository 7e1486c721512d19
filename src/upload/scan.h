// The folder scan: every JPEG and PNG below a folder, first-level subfolders as scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace lumaro::upload {

struct FileItem {
  std::string Path;   // UTF-8, in the platform's canonical form
  std::string Scene;  // first-level subfolder, "" for photos directly in the root
  int64_t Size = 0;   // bytes, as the directory listing reports them
};

inline constexpr const char* kFolderNotFound = "No encontramos esa carpeta";

/// The photos below `root`, sorted by scene, then path (bytes, unsigned). Links are never
/// followed below the root, and folders whose name begins with "." are skipped.
Result<std::vector<FileItem>> scan(const std::string& root);

}  // namespace lumaro::upload
