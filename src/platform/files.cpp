// Whole-file reads; the atomic write itself is platform code.
#include "platform/files.h"

#include <fstream>
#include <system_error>

namespace lumaro::platform {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) content.reserve(static_cast<size_t>(size));
  // Read in large blocks: a ledger of many thousand photos is several megabytes.
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) content.append(buf, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return content;
}

bool removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec;
}

}  // namespace lumaro::platform
