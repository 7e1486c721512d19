// Measures process() over a photo set (scripts/get-test-photos), one thread, several rounds:
// per photo the median of the whole call and of each stage done on its own, the same run's
// libjpeg-turbo floor (decode alone + encode of the two renditions alone), the ratio to that
// floor, and the peak RSS of a fresh process that renders that photo once.
// Times are the bench thread's CPU milliseconds. Usage: renditions [PHOTO_DIR] [ROUNDS], or
// renditions --process-only PHOTO [ROUNDS] to profile process() alone.
#include "imaging/codec.h"
#include "imaging/orient.h"
#include "imaging/resample.h"
#include "upload/process.h"
#include "watermark/composite.h"
#include "watermark/watermark.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumaro::imaging::Image;
using lumaro::imaging::ImagePtr;
// The bench thread's own CPU time (user + system, page faults included): on a machine shared
// with other work it moves far less than wall time, and the bench runs on one thread.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
};

double msSince(double t0) { return Clock::now() - t0; }

// Peak resident memory of this process image (VmHWM; unlike ru_maxrss it starts afresh at exec).
long peakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A typical set: a half-transparent full-frame overlay and a logo in the bottom-right corner.
void publishWatermark() {
  ImagePtr overlay = Image::make(1400, 1000);
  for (int y = 0; y < 1000; ++y) {
    uint8_t* p = overlay->row(y);
    for (int x = 0; x < 1400; ++x, p += 4) {
      const uint8_t a = (x / 40 + y / 40) % 2 ? 40 : 0;
      p[0] = p[1] = p[2] = a, p[3] = a;
    }
  }
  ImagePtr stamp = Image::make(400, 200);
  std::memset(stamp->pix.get(), 200, 400 * 200 * 4);
  lumaro::watermark::setWM(std::make_shared<const lumaro::watermark::WMSet>(
      lumaro::watermark::WMSet{overlay, stamp, {"br", 20, 1}}));
}

class NullSink final : public lumaro::imaging::RowSink {
 public:
  bool start(int w, int) override {
    row_.resize(4 * static_cast<size_t>(w));
    return true;
  }
  uint8_t* rowBuffer(int) override { return row_.data(); }
  void rowDone(int) override {}

 private:
  std::vector<uint8_t> row_;
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long peakRssKiBOfChild(const std::string& photo) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--rss";
  char* args[] = {self.data(), flag.data(), const_cast<char*>(photo.c_str()), nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 ? std::atol(buf) : -1;
}

struct Figures {
  std::vector<double> process, decode, orient, full, preview, watermark, encFull, encPreview,
      decodeOnly;
  int w = 0, h = 0;
  std::string error;
};

void oneRound(const std::string& path, const std::string& bytes, Figures& f) {
  auto t = Clock::now();
  const lumaro::upload::Renditions r = lumaro::upload::process(path, true);
  f.process.push_back(msSince(t));
  if (r.error) {
    f.error = r.error.text();
    return;
  }
  f.w = r.width, f.h = r.height;

  t = Clock::now();
  NullSink sink;
  lumaro::imaging::decodeRows(bytes, sink);
  f.decodeOnly.push_back(msSince(t));

  // The same steps one by one, each on a whole image.
  t = Clock::now();
  ImagePtr img = lumaro::imaging::decodeImg(bytes);
  f.decode.push_back(msSince(t));
  t = Clock::now();
  img = lumaro::imaging::orient(img, lumaro::imaging::exifOrientation(path));
  f.orient.push_back(msSince(t));
  t = Clock::now();
  ImagePtr full = lumaro::imaging::downscale(img, 2400);
  f.full.push_back(msSince(t));
  img.reset();
  t = Clock::now();
  ImagePtr preview = lumaro::imaging::downscale(full, 1200);
  if (preview == full) {
    preview = Image::make(full->width(), full->height());
    std::memcpy(preview->pix.get(), full->pix.get(),
                static_cast<size_t>(full->stride) * full->height());
  }
  f.preview.push_back(msSince(t));
  t = Clock::now();
  lumaro::watermark::applyWatermark(*preview);
  f.watermark.push_back(msSince(t));
  t = Clock::now();
  lumaro::imaging::encodeJPEG(*full, 90);
  f.encFull.push_back(msSince(t));
  t = Clock::now();
  lumaro::imaging::encodeJPEG(*preview, 80);
  f.encPreview.push_back(msSince(t));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--rss") == 0) {
    publishWatermark();
    const auto r = lumaro::upload::process(argv[2], true);
    std::printf("%ld\n", r.error ? -1L : peakRssKiB());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--process-only") == 0) {
    // For profilers: nothing but process() on one photo.
    publishWatermark();
    const int n = argc > 3 ? std::atoi(argv[3]) : 10;
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      const double t = Clock::now();
      lumaro::upload::process(argv[2], true);
      times.push_back(msSince(t));
    }
    std::printf("process median %.1f CPU ms\n", median(times));
    return 0;
  }
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty() && std::getenv("LUMARO_PHOTOS")) dir = std::getenv("LUMARO_PHOTOS");
  if (dir.empty() && std::getenv("HOME"))
    dir = std::string(std::getenv("HOME")) + "/.cache/lumaro-test-photos";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  std::vector<fs::path> photos;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") photos.push_back(e.path());
  }
  std::sort(photos.begin(), photos.end());
  if (photos.empty()) {
    std::fprintf(stderr, "no photos in %s: run scripts/get-test-photos first\n", dir.c_str());
    return 1;
  }
  publishWatermark();

  std::printf("%-36s %9s %8s %8s %7s %7s %7s %7s %7s %7s %8s %6s %8s\n", "photo (median CPU ms)",
              "size", "process", "decode", "orient", "full", "preview", "wmark", "enc90", "enc80",
              "floor", "ratio", "peakMB");
  double ratio24 = 0;
  for (const fs::path& p : photos) {
    const std::string path = p.string();
    const std::string bytes = readAll(p);
    Figures f;
    for (int i = 0; i < rounds && f.error.empty(); ++i) oneRound(path, bytes, f);
    if (!f.error.empty()) {
      std::printf("%-36s error: %s\n", p.filename().c_str(), f.error.c_str());
      continue;
    }
    const double floor = median(f.decodeOnly) + median(f.encFull) + median(f.encPreview);
    const double ratio = median(f.process) / floor;
    const long rss = peakRssKiBOfChild(path);
    const std::string size = std::to_string(f.w) + "x" + std::to_string(f.h);
    std::printf("%-36s %9s %8.1f %8.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f %6.2f %8.1f\n",
                p.filename().c_str(), size.c_str(), median(f.process), median(f.decode),
                median(f.orient), median(f.full), median(f.preview), median(f.watermark),
                median(f.encFull), median(f.encPreview), floor, ratio, rss / 1024.0);
    std::fflush(stdout);
    if (p.filename() == "generated-24mp.jpg") ratio24 = ratio;
  }
  std::printf(
      "columns: process = the whole call; decode..enc80 = each step alone on a whole image;"
      " floor = decode alone (rows discarded) + enc90 + enc80; size = full rendition\n");
  std::printf("ratio_to_floor_24mp: %.2f\n", ratio24);
  return 0;
}
