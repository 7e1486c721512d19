// Photo renditions. The decoder streams its rows straight into the first reduction, which
// turns the photo upright on the way, so a 24-MP photo is never held whole in memory.
#include "upload/process.h"

#include "imaging/codec.h"
#include "imaging/orient.h"
#include "imaging/resample.h"
#include "watermark/composite.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#ifdef __MINGW32__
#include <pthread.h>
#endif

namespace lumaro::upload {
namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// Each worker keeps the last renditions' pixel buffers and fills them again for the next photo
// of the same size (the usual case in an event): writing freshly allocated pages costs far more
// than the reduction itself. A buffer still held by a caller is never reused.
struct Spare {
  imaging::ImagePtr full, preview;
};
#ifdef __MINGW32__
// MinGW's emulated thread_local frees an object's storage before its destructor runs at thread
// exit, so the worker crashed as it ended; the buffers hang off a thread key of their own there.
Spare& threadSpare() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, [](void* p) { delete static_cast<Spare*>(p); });
    return k;
  }();
  auto* spare = static_cast<Spare*>(pthread_getspecific(key));
  if (!spare) {
    spare = new Spare;
    pthread_setspecific(key, spare);
  }
  return *spare;
}
#else
Spare& threadSpare() {
  thread_local Spare spare;
  return spare;
}
#endif

imaging::ImagePtr reusable(const imaging::ImagePtr& image) {
  return image && image.use_count() == 1 ? image : nullptr;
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
  std::ifstream in(file, std::ios::binary);
  if (!in) return failed(openError());
  imaging::Reducer reducer(limits.full, imaging::exifOrientation(file),
                           reusable(threadSpare().full));
  const Error decoded = imaging::decodeStreamRows(in, reducer);
  in.close();
  if (decoded) return failed(decoded);

  RenditionPixels out;
  out.full = reducer.result();
  const imaging::Image& f = *out.full;
  const imaging::Size size = imaging::reducedSize(f.width(), f.height(), limits.preview);
  if (size.w == f.width() && size.h == f.height()) {
    // Not reduced: the preview is a copy, so that the watermark never reaches the full rendition.
    out.preview = reusable(threadSpare().preview);
    if (!out.preview || out.preview->width() != size.w || out.preview->height() != size.h ||
        out.preview->stride != 4 * size.w) {
      out.preview = imaging::Image::make(size.w, size.h);
    }
    for (int y = 0; y < f.height(); ++y) {
      std::memcpy(out.preview->row(y), f.row(f.rect.minY + y), 4 * static_cast<size_t>(f.width()));
    }
  } else {
    imaging::Reducer preview(limits.preview, 1, reusable(threadSpare().preview));
    preview.start(f.width(), f.height());
    for (int y = 0; y < f.height(); ++y) preview.pushRow(y, f.row(f.rect.minY + y));
    out.preview = preview.result();
  }
  threadSpare() = {out.full, out.preview};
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
