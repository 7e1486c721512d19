// Windows implementation of the platform layer: UTF-16 at every system call, no shell anywhere.
#include "platform/platform.h"
#include "platform/files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lumaro::platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  // std::filesystem::path converts the char8_t text to its native UTF-16 form.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

namespace {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call, with no buffer, returns the UTF-16 length needed, and the second call fills a
  // string of exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

// One argument in the form CommandLineToArgvW reads back, quoted only when it must be:
// rundll32 takes "url.dll,FileProtocolHandler" unquoted and hands the rest of the line to the
// handler as it is, so quotes around a plain URL would reach the browser.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  // An empty argument still gets quotes, so it survives as "" instead of vanishing from the
  // command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself. For example,
    // a\"b becomes a\\\"b. Backslashes anywhere else stay literal.
    if (c == L'"') cmd.append(backslashes * 2 + 1, L'\\');
    else cmd.append(backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

std::wstring commandLine(const std::vector<std::wstring>& args) {
  std::wstring cmd;
  for (const auto& a : args) {
    if (!cmd.empty()) cmd += L' ';
    appendQuoted(cmd, a);
  }
  return cmd;
}

std::string trimSpace(std::string s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

bool isLink(const std::filesystem::path& p) {
  const DWORD attrs = GetFileAttributesW(p.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // Other reparse points, such as cloud-storage placeholders, are ordinary folders to the user.
  // Wine marks its links with the attribute but gives no tag.
  DWORD tag = 0;
  WIN32_FIND_DATAW fd;
  // FindFirstFileW reports the reparse tag in dwReserved0 when the reparse attribute is set.
  if (HANDLE h = FindFirstFileW(p.c_str(), &fd); h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = fd.dwReserved0;
  }
  // A tag of 0 counts as a link; it covers both an untagged result and a failed lookup. Junctions
  // carry the mount-point tag.
  return tag == 0 || tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::filesystem::path userConfigDir() {
  // _wgetenv reads the UTF-16 environment, so a profile path with non-ASCII characters is kept
  // intact.
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (!appData || !*appData) return {};
  return std::filesystem::path(appData);
}

void openBrowser(const std::string& url) {
  std::wstring cmd = commandLine({L"rundll32", L"url.dll,FileProtocolHandler", widen(url)});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Both handles are closed at once because nothing waits for rundll32; a failed start is ignored.
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

std::string pickFolder() {
  // The script prints the path only when the dialog returns OK, after switching its output to
  // UTF-8. A cancelled dialog therefore exits with status 0 and prints nothing, which becomes "".
  static const wchar_t* kScript =
      L"Add-Type -AssemblyName System.Windows.Forms; $f = New-Object "
      L"System.Windows.Forms.FolderBrowserDialog; $f.Description = 'Eleg\u00ed la carpeta con las "
      L"fotos del evento'; $f.ShowNewFolderButton = $false; $w = New-Object "
      L"System.Windows.Forms.Form; $w.TopMost = $true; if ($f.ShowDialog($w) -eq 'OK') { "
      L"[Console]::OutputEncoding = [Text.Encoding]::UTF8; Write-Output $f.SelectedPath }";
  // Windows Forms dialogs need a single-threaded apartment, hence -STA.
  std::wstring cmd = commandLine({L"powershell", L"-NoProfile", L"-STA", L"-Command", kScript});

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return {};
  // The read end stays in this process only; the child gets just the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // A GUI process has no standard handles to pass on; the child gets NUL instead.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);

  // Only these two handles are inherited: with two choosers open at once, neither child may
  // hold the other's pipe open, or that reader would wait for both dialogs.
  HANDLE inherit[2] = {writeEnd, nul};
  // When NUL could not be opened, only the pipe's write end is listed.
  const DWORD inheritCount = nul == INVALID_HANDLE_VALUE ? 1 : 2;
  SIZE_T attrSize = 0;
  // This first call only reports the buffer size the list needs, so its failure result is ignored.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  bool attrsOk = InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize);
  attrsOk = attrsOk && UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                 inheritCount * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdOutput = writeEnd;
  si.StartupInfo.hStdError = nul == INVALID_HANDLE_VALUE ? nullptr : nul;
  si.StartupInfo.hStdInput = nul == INVALID_HANDLE_VALUE ? nullptr : nul;
  si.lpAttributeList = attrsOk ? attrs : nullptr;
  PROCESS_INFORMATION pi{};
  // The child starts only with an attribute list, so it can never inherit every inheritable handle
  // of this process.
  const BOOL started =
      attrsOk && CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                &si.StartupInfo, &pi);
  if (attrsOk) DeleteProcThreadAttributeList(attrs);
  // The parent's copy of the write end must be closed here. Otherwise ReadFile would never see the
  // pipe end after the child exits.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return {};
  }
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(readEnd);
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Starting at 1 means a failed GetExitCodeProcess counts as failure.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (code != 0) return {};
  return trimSpace(out);
}

void tuneAllocator() {}

void backgroundThread() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void keepAwake(bool on) {
  // The state belongs to the calling thread, so the job's runner thread sets and clears it.
  SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
}

int logicalProcessors() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask) {
    int n = 0;
    // m &= m - 1 clears the lowest set bit, so the loop counts the bits: mask 0b1011 gives 3.
    for (DWORD_PTR m = processMask; m; m &= m - 1) ++n;
    return n;
  }
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int>(n) : 1;
}

void exitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, int) {
  std::filesystem::path tmp = path;
  tmp += L".tmp";
  // Share mode 0 keeps others from opening the temporary file during the write, and CREATE_ALWAYS
  // truncates any old one. The permission mode has no effect here.
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const char* p = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    DWORD n = 0;
    // WriteFile takes a DWORD length, so large contents are written in pieces of at most 1 GiB.
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    ok = WriteFile(h, p, chunk, &n, nullptr) && n > 0;
    p += n;
    left -= n;
  }
  ok = ok && FlushFileBuffers(h);
  ok = CloseHandle(h) && ok;
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move reaches the disk.
  if (ok) ok = MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

bool secureRandom(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // BCryptGenRandom takes a ULONG length, so requests are split into pieces of at most 1 GiB.
    const ULONG chunk = len > (1u << 30) ? (1u << 30) : static_cast<ULONG>(len);
    // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's default
    // generator.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    p += chunk;
    len -= chunk;
  }
  return true;
}

}  // namespace lumaro::platform
