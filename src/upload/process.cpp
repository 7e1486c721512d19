// Photo renditions. The decoder streams its rows straight into the first reduction, which
// turns the photo upright on the way, so a 24-MP photo is never held whole in memory.
#include "upload/process.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "imaging/codec.h"
#include "imaging/orient.h"
#include "imaging/resample.h"
#include "watermark/composite.h"

namespace lumaro::upload {
namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

bool readWhole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    in.read(out.data(), size);
    out.resize(static_cast<size_t>(in.gcount()));
  }
  // Whatever follows (a file that grew, or one whose size was not known) is read on.
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return true;
}

RenditionPixels failed(const Error& e) { return {nullptr, nullptr, e}; }

}  // namespace

const Error& openError() {
  static const Error kError("no se pudo abrir el archivo");
  return kError;
}

imaging::ImagePtr toRGBA(imaging::ImagePtr decoded) { return decoded; }

RenditionPixels renditionPixels(const std::string& path, bool watermark, Limits limits) {
  const fs::path file = fromUtf8(path);
  std::string bytes;
  if (!readWhole(file, bytes)) return failed(openError());
  imaging::Reducer reducer(limits.full, imaging::exifOrientation(file));
  const Error decoded = imaging::decodeRows(bytes, reducer);
  std::string().swap(bytes);
  if (decoded) return failed(decoded);

  RenditionPixels out;
  out.full = reducer.result();
  out.preview = imaging::downscale(out.full, limits.preview);
  if (out.preview == out.full) {
    // The watermark must never reach the full rendition.
    const auto& f = *out.full;
    out.preview = imaging::Image::make(f.width(), f.height());
    for (int y = 0; y < f.height(); ++y) {
      std::memcpy(out.preview->row(y), f.row(f.rect.minY + y), 4 * static_cast<size_t>(f.width()));
    }
  }
  if (watermark) {
    if (Error e = watermark::applyWatermark(*out.preview)) return failed(e);
  }
  return out;
}

Renditions process(const std::string& path, bool watermark) {
  RenditionPixels px = renditionPixels(path, watermark);
  Renditions r;
  if (px.error) {
    r.error = px.error;
    return r;
  }
  r.full = imaging::encodeJPEG(*px.full, 90);
  r.preview = imaging::encodeJPEG(*px.preview, 80);
  r.width = px.full->width();
  r.height = px.full->height();
  return r;
}

}  // namespace lumaro::upload
