// The operating-system services the tool needs, behind one header: *_posix.cpp and *_win.cpp
// implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumaro::platform {

/// Paths are UTF-8 inside the program; these convert at the edges (UTF-16 on Windows).
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& p);

/// True when `p` itself is a symbolic link, or on Windows a junction, which a folder walk must
/// not follow. std::filesystem cannot tell on MinGW: its symlink_status follows links there.
bool isLink(const std::filesystem::path& p);

/// The per-user configuration folder (%AppData% on Windows, $XDG_CONFIG_HOME or ~/.config
/// elsewhere), or an empty path when it cannot be determined.
std::filesystem::path userConfigDir();

/// Hands `url` to the default browser as one argument (no shell) and returns at once.
void openBrowser(const std::string& url);

/// Shows the system's folder chooser and waits; the chosen folder, or "" when none.
std::string pickFolder();

/// Keeps the computer from sleeping while held (Windows); a no-op elsewhere.
void keepAwake(bool on);

/// Process-wide allocator settings, first thing in main: buffers of 4 MB and up go back to the
/// system when freed, so several upload workers do not pile up freed memory.
void tuneAllocator();

/// Lowers the calling thread's scheduling priority, so that rendering photos on every core never
/// keeps the page's requests waiting for a processor.
void backgroundThread();

/// Logical processors available to this process (its affinity), at least 1.
int logicalProcessors();

/// Fills `buf` with `len` bytes from the system's cryptographically secure source; false when
/// that source fails.
bool secureRandom(void* buf, size_t len);

/// Ends the process at once with `status`: no destructors, no flush.
[[noreturn]] void exitNow(int status);

}  // namespace lumaro::platform
