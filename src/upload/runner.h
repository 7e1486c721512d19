// The job runner: 2 to 4 workers upload a job's photos in scan order, resuming through the ledger.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "upload/scan.h"

namespace lumaro::upload {

/// Uploads one photo; an empty Error on success.
using Uploader = std::function<Error(const std::stop_token& ctx, const FileItem& photo)>;

/// Workers for a number of logical processors: clamped to 2..4.
int workerCount(int logicalProcessors);

/// Runs one job to its end on the calling thread with the real photo upload.
void runJob(const std::string& gallery, const std::string& title, std::vector<FileItem> photos,
            bool watermark);

/// The runner with its upload and worker count given (tests).
void runJobWith(const std::string& gallery, const std::string& title,
                const std::vector<FileItem>& photos, int workers, platform::Clock& clock,
                const Uploader& upload);

}  // namespace lumaro::upload
