// The job runner wired to the real photo upload.
#include "platform/platform.h"
#include "upload/runner.h"
#include "upload/upload_one.h"

namespace lumaro::upload {

// runJobWith returns only after every worker has finished, so the lambda's references to gallery,
// watermark and clock stay valid. keepAwake(true) and keepAwake(false) bracket the whole job.
void runJob(const std::string& gallery, const std::string& title, std::vector<FileItem> photos,
            bool watermark) {
  platform::keepAwake(true);
  platform::Clock& clock = platform::systemClock();
  // The worker count is the processor count clamped to the range 2..4.
  runJobWith(gallery, title, photos, workerCount(platform::logicalProcessors()), clock,
             [&](const std::stop_token& ctx, const FileItem& photo) {
               return uploadOne(ctx, gallery, photo, watermark, clock);
             });
  platform::keepAwake(false);
}

}  // namespace lumaro::upload
