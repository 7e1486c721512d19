// The folder scan.
#include "upload/scan.h"

#include "platform/platform.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace lumaro::upload {
namespace {

// Matches only on the text after the last dot, lowercased in ASCII, so "IMG.JPG" and "a.Jpeg"
// count, while "jpg" with no dot or "a.jpg.txt" do not.
bool isPhotoName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The root joined and cleaned the way every listed path will be: separators made canonical,
// "." and ".." resolved, no trailing separator.
fs::path cleanRoot(const std::string& root) {
  fs::path p = platform::pathFromUtf8(root).lexically_normal();
  // A root such as "Fotos/" normalizes to a path with an empty filename, so it is trimmed to
  // "Fotos"; a bare "/" has no relative path and is kept as it is.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  if (p.empty()) p = ".";
  return p;
}

// Recurses depth-first. The root passes an empty scene, so each direct subfolder names its own
// scene and every deeper folder inherits that name. A listing error ends that folder quietly and
// keeps what was already gathered.
void walk(const fs::path& dir, const std::string& scene, std::vector<FileItem>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = platform::pathToUtf8(entry.path().filename());
    std::error_code typeEc;
    // symlink_status describes a link itself rather than its target, so only real folders recurse.
    const fs::file_status st = entry.symlink_status(typeEc);
    if (typeEc) continue;
    if (fs::is_directory(st) && !platform::isLink(entry.path())) {
      if (!name.empty() && name[0] == '.') continue;
      walk(entry.path(), scene.empty() ? name : scene, out);
      continue;
    }
    if (!isPhotoName(name)) continue;
    std::error_code sizeEc;
    // A size that cannot be read is stored as 0; the photo is still listed.
    const uintmax_t size = entry.file_size(sizeEc);
    out.push_back({platform::pathToUtf8(entry.path()), scene,
                   sizeEc ? 0 : static_cast<int64_t>(size)});
  }
}

}  // namespace

Result<std::vector<FileItem>> scan(const std::string& root) {
  std::error_code ec;
  const fs::path base = cleanRoot(root);
  if (root.empty() || !fs::is_directory(fs::status(base, ec)) || ec) return Error(kFolderNotFound);

  std::vector<FileItem> items;
  // The walk does not follow a link even at the root: a linked root lists nothing.
  if (platform::isLink(base)) return items;
  walk(base, "", items);
  // The empty scene orders before any name, so photos directly in the root come first.
  std::sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) {
    return a.Scene != b.Scene ? a.Scene < b.Scene : a.Path < b.Path;
  });
  return items;
}

}  // namespace lumaro::upload
