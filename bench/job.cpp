// bench/job: a whole upload job against the gallery-service stand-in on loopback, next to the
// same photos rendered alone with the same number of threads; ledger and state-poll figures too.
#include "upload/job.h"

#include "app/guard.h"
#include "app/lifecycle.h"
#include "devservice.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "upload/ledger.h"
#include "upload/process.h"
#include "upload/runner.h"
#include "upload/scan.h"
#include "upload/upload_one.h"
#include "watermark/watermark.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace lumaro;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes the samples by value, sorts them and picks the nearest rank, index round(p*(n-1)) clamped
// to the last one. With 10 samples, p=0.5 gives index 5 (4.5+0.5) and p=0.99 gives 9.41, so index
// 9, the largest. No samples gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// On Linux ru_maxrss is the high-water mark of the whole process in kilobytes, so each later print
// also covers every phase before it.
long peakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

// N job photos with distinct paths: hard links to the source photos, cycled, in a few scenes.
std::vector<upload::FileItem> makeEvent(const fs::path& source, const fs::path& event, int n) {
  // The walk descends into subfolders and keeps only exact lowercase .jpg, .jpeg and .png
  // extensions.
  std::vector<fs::path> originals;
  for (const auto& e : fs::recursive_directory_iterator(source)) {
    const auto ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png")) originals.push_back(e.path());
  }
  // Sorting fixes which originals a given N uses, so runs with the same source and N build the
  // same event.
  std::sort(originals.begin(), originals.end());
  if (originals.empty()) return {};
  const char* scenes[] = {"Largada", "Carrera", "Llegada", "Podio"};
  for (int i = 0; i < n; ++i) {
    // Originals are reused in turn under distinct names: with 3 originals and N=200, each is
    // linked about 67 times.
    const fs::path& src = originals[i % originals.size()];
    // Photo i goes to scene i%4 as IMG_<1000+i> and keeps its original's extension, so i=5 becomes
    // Carrera/IMG_1005.jpg.
    const fs::path dst = event / scenes[i % 4] / ("IMG_" + std::to_string(1000 + i) + src.extension().string());
    fs::create_directories(dst.parent_path());
    std::error_code ec;
    // A hard link costs no bytes. When linking fails, for instance across file systems or onto a
    // name already there, the file is copied instead, and a failing copy throws.
    fs::create_hard_link(src, dst, ec);
    if (ec) fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
  }
  // The job list is whatever scan returns for the event folder, not the links just made; a scan
  // failure yields an empty list.
  auto listed = upload::scan(event.string());
  return listed.ok() ? *listed : std::vector<upload::FileItem>{};
}

}  // namespace

int main(int argc, char** argv) {
  bool tune = true;
  for (int i = 1; i < argc; ++i) tune = tune && std::string(argv[i]) != "--no-tune";
  if (tune) platform::tuneAllocator();  // as the program does
  int n = 200;
  int workers = upload::workerCount(platform::logicalProcessors());
  std::string source;
  if (const char* env = std::getenv("LUMARO_PHOTOS")) source = env;
  if (source.empty() && std::getenv("HOME")) source = std::string(std::getenv("HOME")) + "/.cache/lumaro-test-photos";
  // The loop stops one short of argc so each flag has a value; a flag given last is ignored, and
  // atoi turns a non-numeric value into 0.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--photos") n = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--dir") source = argv[i + 1];
    if (std::string(argv[i]) == "--workers") workers = std::atoi(argv[i + 1]);
  }
  if (!fs::is_directory(source)) {
    std::fprintf(stderr, "no photos in %s: run scripts/get-test-photos first\n", source.c_str());
    return 2;
  }

  const fs::path work = fs::temp_directory_path() / ("lumaro-bench-job-" + std::to_string(getpid()));
  fs::create_directories(work / "cfg");
  // The configuration home is pointed into the per-process work directory before loadCfg runs, and
  // the whole directory is removed at the end.
  setenv("XDG_CONFIG_HOME", (work / "cfg").c_str(), 1);
  settings::loadCfg();

  devservice::Options options;
  options.keepBytes = false;
  devservice::DevService service(options);
  service.start();
  {
    std::lock_guard lock(settings::settingsLock());
    settings::config() = {service.baseUrl(), std::string(devservice::kDemoToken), "", ""};
  }
  watermark::fetchWatermark();
  if (!watermark::getWM()) {
    std::fprintf(stderr, "no watermark set from the stand-in\n");
    return 1;
  }

  const auto photos = makeEvent(source, work / "Evento", n);
  std::printf("photos: %zu from %s, workers: %d\n", photos.size(), source.c_str(), workers);

  // The rendering work alone, with the same number of threads.
  std::atomic<size_t> next{0};
  auto t0 = Clock::now();
  {
    // The jthreads join when the pool leaves this scope, so cpuMs covers all the rendering;
    // despite its name it is wall time.
    std::vector<std::jthread> pool;
    for (int w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        platform::backgroundThread();  // as the job's workers
        // The shared atomic counter hands out each index once, and a worker stops once the next
        // index passes the last photo.
        for (size_t i; (i = next++) < photos.size();) (void)upload::process(photos[i].Path, true);
      });
  }
  const double cpuMs = msSince(t0);
  std::printf("process only: %.0f ms (%.2f photos/s), peak RSS %ld MB\n", cpuMs,
              photos.size() / (cpuMs / 1000), peakRssMB());

  // The whole job, with the page's state poll running against the real local server.
  auto svr = app::makeServer();
  // Binding to any port on loopback picks a free one, and the server then listens on its own
  // thread.
  const int port = svr->bind_to_any_port("127.0.0.1");
  std::thread serving([&] { svr->listen_after_bind(); });
  std::atomic<bool> polling{true};
  std::vector<double> stateMs;
  std::thread poller([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);  // as the browser does
    c.set_default_headers({{"Host", "127.0.0.1:47312"}, {std::string(app::kMarkerHeader), std::string(app::kMarkerValue)}});
    // stateMs is written only by this thread and read by main after join, which orders the two.
    while (polling) {
      const auto t = Clock::now();
      // Only polls that get a response are timed; failed ones leave no sample.
      if (c.Get("/api/state")) stateMs.push_back(msSince(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string gallery = service.createGallery("Bench", false);
  t0 = Clock::now();
  platform::Clock& clock = platform::systemClock();
  upload::runJobWith(gallery, "Bench", photos, workers, clock,
                     [&](const std::stop_token& ctx, const upload::FileItem& photo) {
                       return upload::uploadOne(ctx, gallery, photo, true, clock);
                     });
  const double jobMs = msSince(t0);
  // The poller stops and is joined before the server stops, so its last request is not cut off by
  // shutdown.
  polling = false;
  poller.join();
  svr->stop();
  serving.join();

  upload::Job j;
  {
    // The job record is copied under its lock so the printed counts come from one consistent
    // snapshot.
    std::lock_guard lock(upload::jobLock());
    j = upload::job();
  }
  // Throughput is photos over seconds and Bytes/1,048,576 over seconds; 200 photos in 40,000 ms
  // give 5.00 photos/s.
  std::printf("job: %.0f ms, %.2f photos/s, %.1f MB/s uploaded, done %lld failed %lld, peak RSS %ld MB\n",
              jobMs, photos.size() / (jobMs / 1000), j.Bytes / 1048576.0 / (jobMs / 1000),
              static_cast<long long>(j.Done), static_cast<long long>(j.Failed), peakRssMB());
  std::printf("state poll during the job: %zu polls, median %.2f ms, p99 %.2f ms\n", stateMs.size(),
              percentile(stateMs, 0.5), percentile(stateMs, 0.99));

  // A ledger of 100,000 keys, with paths of a realistic length.
  upload::Ledger big;
  // Keys are gallery|path|size, with 40 gallery prefixes, 100 race folders (i/1000) and sizes
  // 3000000+7i. For example, i=1234 gives g34|...Carrera 1\Llegada\IMG_1234.jpg|3008638.
  for (int i = 0; i < 100000; ++i)
    big.markUploaded("g" + std::to_string(i % 40) + "|C:\\Users\\fotografo\\Fotos\\Eventos 2026\\Carrera " +
                     std::to_string(i / 1000) + "\\Llegada\\IMG_" + std::to_string(i) + ".jpg|" +
                     std::to_string(3000000 + i * 7));
  std::vector<double> saves, loads, encodes, parses;
  // Five rounds time encoding, parsing, saving and loading separately, and each reported figure is
  // the median of its five.
  for (int r = 0; r < 5; ++r) {
    auto e = Clock::now();
    const std::string text = upload::encodeLedger(big);
    encodes.push_back(msSince(e));
    e = Clock::now();
    (void)upload::parseLedger(text);
    parses.push_back(msSince(e));
    auto t = Clock::now();
    upload::saveDone(big);
    saves.push_back(msSince(t));
    t = Clock::now();
    const auto back = upload::loadDone();
    loads.push_back(msSince(t));
    if (back.entries.size() != big.entries.size()) std::fprintf(stderr, "ledger round trip lost keys\n");
  }
  std::printf("ledger of %zu keys (%ju bytes): save median %.1f ms, load median %.1f ms\n",
              big.entries.size(), static_cast<uintmax_t>(fs::file_size(settings::settingsDir() / "subidas.json")),
              percentile(saves, 0.5), percentile(loads, 0.5));
  std::printf("  of which encoding %.1f ms, parsing %.1f ms; the rest is the file system\n",
              percentile(encodes, 0.5), percentile(parses, 0.5));

  service.stop();
  std::error_code ec;
  fs::remove_all(work, ec);
  std::printf("peak RSS: %ld MB\n", peakRssMB());
  // This is jobMs over the render-only time. For example, 12,000 ms against 10,000 ms prints 1.20:
  // the job costs a fifth more than rendering alone.
  std::printf("job_over_cpu_bound: %.2f\n", jobMs / cpuMs);
  return 0;
}
