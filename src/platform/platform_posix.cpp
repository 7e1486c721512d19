// POSIX implementation of the platform layer (Linux; macOS where noted).
#include "platform/platform.h"
#include "platform/files.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/resource.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumaro::platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

bool isLink(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::filesystem::path userConfigDir() {
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME"); home && *home)
    return pathFromUtf8(home) / "Library" / "Application Support";
  return {};
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return pathFromUtf8(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return pathFromUtf8(home) / ".config";
  return {};
#endif
}

namespace {

// Starts `argv` without a shell; the child is reaped on a detached thread so none is left behind.
bool spawnDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// Runs `args` without a shell, collects its standard output and waits for it. Nothing when it
// could not start or ended with a non-zero status.
std::optional<std::string> runCapture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string trimSpace(std::string s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

void openBrowser(const std::string& url) {
#ifdef __APPLE__
  spawnDetached({"open", url});
#else
  spawnDetached({"xdg-open", url});
#endif
}

std::string pickFolder() {
  const char* title = "Elegí la carpeta con las fotos del evento";
#ifdef __APPLE__
  if (auto out = runCapture({"osascript", "-e",
                             std::string("POSIX path of (choose folder with prompt \"") + title + "\")"}))
    return trimSpace(*out);
  return {};
#else
  if (auto out = runCapture({"zenity", "--file-selection", "--directory", std::string("--title=") + title}))
    return trimSpace(*out);
  if (auto out = runCapture({"kdialog", "--getexistingdirectory", ".", "--title", title}))
    return trimSpace(*out);
  return {};
#endif
}

void keepAwake(bool) {}

void tuneAllocator() {
#if defined(__GLIBC__)
  // glibc raises its mmap threshold after each large free, after which big buffers stay in the
  // heap for good; a fixed threshold keeps returning them. Not lower: fresh pages are slow to
  // fault in, and the renditions and upload bodies (1-3 MB each) are made anew for every photo.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

void backgroundThread() {
#if defined(__linux__)
  // On Linux a nice value belongs to the thread named by its id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

int logicalProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void exitNow(int status) { std::_Exit(status); }

bool secureRandom(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
#ifdef __linux__
    const ssize_t n = getrandom(p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
#else
    const size_t chunk = len > 256 ? 256 : len;  // getentropy's limit per call
    if (getentropy(p, chunk) != 0) return false;
    p += chunk;
    len -= chunk;
#endif
  }
  return true;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, int mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;  // an old NAME.tmp may have other bits
  const char* p = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace lumaro::platform
