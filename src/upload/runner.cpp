// The job runner and its upload workers.
#include "upload/runner.h"

#include "platform/platform.h"
#include "settings/settings.h"
#include "upload/handoff.h"
#include "upload/job.h"
#include "upload/ledger.h"

#include <thread>

namespace lumaro::upload {
namespace {

// The last path component, used for Current and as the prefix of error lines.
std::string lastElement(const std::string& path) {
  return platform::pathToUtf8(platform::pathFromUtf8(path).filename());
}

// Loops until the queue is closed and empty. The ledger is shared with the other workers, so each
// read and write of it holds ledgerLock.
void worker(HandOff<FileItem>& queue, const std::string& gallery, Ledger& ledger,
            const std::stop_token& ctx, const Uploader& upload) {
  platform::backgroundThread();
  while (std::optional<FileItem> photo = queue.take()) {
    const std::string key = ledgerKey(gallery, *photo);
    bool known = false;
    {
      std::lock_guard lock(ledgerLock());
      known = ledger.uploaded(key);
    }
    // A photo already in the ledger counts as both Done and Skipped and is not uploaded.
    if (known) {
      std::lock_guard lock(jobLock());
      ++job().Done;
      ++job().Skipped;
      continue;
    }
    {
      std::lock_guard lock(jobLock());
      job().Current = lastElement(photo->Path);
    }
    // Runs with no lock held, so state polls and other workers never wait on the network.
    const Error err = upload(ctx, *photo);

    bool save = false;
    {
      std::lock_guard lock(jobLock());
      Job& j = job();
      if (!err) {
        ++j.Done;
        // Done also counts skipped photos, so a save happens whenever a success brings Done to a
        // multiple of 10, such as 10 or 20.
        save = j.Done % 10 == 0;
      } else if (!ctx.stop_requested()) {
        ++j.Failed;
        // Only the first 30 error lines are kept, but Failed goes on counting.
        if (j.Errors.size() < kMaxErrorLines)
          j.Errors.push_back(lastElement(photo->Path) + ": " + err.text());
      }
    }
    if (!err) {
      // The ledger is updated and written outside the job lock, so a state poll never waits
      // on the disk.
      std::lock_guard lock(ledgerLock());
      ledger.markUploaded(key);
      if (save) saveDone(ledger);
    }
  }
}

}  // namespace

int workerCount(int logicalProcessors) {
  // For example, 1 processor gives 2 workers, 3 gives 3 and 8 gives 4.
  return logicalProcessors < 2 ? 2 : logicalProcessors > 4 ? 4 : logicalProcessors;
}

void runJobWith(const std::string& gallery, const std::string& title,
                const std::vector<FileItem>& photos, int workers, platform::Clock& clock,
                const Uploader& upload) {
  // Shared with the cancel closure stored in the record, which must still work after this function
  // returns.
  auto stop = std::make_shared<std::stop_source>();
  std::string server;
  {
    std::lock_guard lock(settings::settingsLock());
    server = settings::config().Server;
  }
  {
    std::lock_guard lock(jobLock());
    // A new record replaces every field, clearing the previous job's counters and errors and
    // setting Starting back to false.
    Job fresh;
    fresh.Running = true;
    fresh.Total = static_cast<int64_t>(photos.size());
    fresh.Gallery = gallery;
    fresh.Title = title;
    fresh.Link = server + "/#galeria/" + gallery;
    fresh.Started = clock.unixMillis();
    fresh.cancel = [stop] { stop->request_stop(); };
    job() = std::move(fresh);
  }
  Ledger ledger = loadDone();
  const std::stop_token ctx = stop->get_token();

  HandOff<FileItem> queue;
  {
    // Declared after `queue`, so the jthreads are joined at the end of this block while the queue
    // still exists.
    std::vector<std::jthread> pool;
    for (int i = 0; i < workers; ++i)
      pool.emplace_back([&] { worker(queue, gallery, ledger, ctx, upload); });
    for (const FileItem& photo : photos) {
      // put blocks until a worker takes the photo, so after a cancel no further photo is handed
      // out.
      if (ctx.stop_requested()) break;
      queue.put(photo);
    }
    // Without close, workers would wait in take forever and the joins below would never return.
    queue.close();
  }  // joins every worker

  {
    std::lock_guard lock(ledgerLock());
    // The final save writes every success, including those since the last multiple-of-10 save.
    saveDone(ledger);
  }
  std::lock_guard lock(jobLock());
  // Running turns false only after the ledger file is written.
  job().Running = false;
  job().Current.clear();
  job().Finished = clock.unixMillis();
}

}  // namespace lumaro::upload
