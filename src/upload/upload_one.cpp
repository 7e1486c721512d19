// The upload of one photo with retries.
#include "upload/upload_one.h"

#include "platform/json.h"
#include "service/multipart.h"
#include "service/service.h"
#include "upload/job.h"
#include "upload/process.h"
#include "watermark/composite.h"

#include <chrono>

namespace lumaro::upload {

const Error& cancelledError() {
  static const Error err("context canceled");
  return err;
}

Error uploadOne(const std::stop_token& ctx, const std::string& gallery, const FileItem& photo,
                bool watermark, platform::Clock& clock) {
  // The renditions are built once, before any attempt. A missing watermark and any other
  // processing failure each map to a fixed user text, and neither is retried.
  const Renditions r = process(photo.Path, watermark);
  if (r.error) {
    return r.error.is(watermark::noWatermarkError()) ? Error(kNoWatermarkText)
                                                      : Error(kUnreadableText);
  }
  const std::string path = service::photoPath(gallery);

  Error last;
  // Each failed attempt waits 2*i+1 seconds, that is 1, 3, 5 and then 7, and that last wait also
  // follows the fourth failure before last is returned.
  for (int i = 0; i < 4; ++i) {
    if (ctx.stop_requested()) return cancelledError();
    // Each attempt gets a fresh boundary and form. A boundary failure ends the upload at once.
    auto boundary = service::newBoundary();
    if (!boundary.ok()) return boundary.error();
    const service::Form form =
        service::buildPhotoForm(*boundary, r.full, r.preview, photo.Scene, r.width, r.height);
    auto reply = service::apiReq("POST", path, &form.body, form.contentType);
    if (!reply.ok()) {
      last = reply.error();
    } else if (reply->status == 200) {
      // Bytes is shared job state, so it is changed only under jobLock.
      std::lock_guard lock(jobLock());
      job().Bytes += static_cast<int64_t>(r.full.size() + r.preview.size());
      return {};
    } else {
      std::string text;
      json::readString(json::parse(reply->body), "error", text);
      last = Error("el servidor respondió " + std::to_string(reply->status) + " " + text);
      const int s = reply->status;
      // 401, 404 and a 400 whose error text is exactly "limit" stop the retries. Other statuses
      // and transport errors are retried.
      if (s == 401 || s == 404 || (s == 400 && text == "limit")) return last;
    }
    clock.sleepFor(std::chrono::seconds(2 * i + 1));
  }
  return last;
}

}  // namespace lumaro::upload
