// The service client on libcurl: one share handle keeps DNS answers and TLS sessions for every
// thread; each thread keeps one easy handle, whose open connections its next requests reuse.
#include "service/service.h"

#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#ifndef _MSC_VER
#include <pthread.h>
#endif

namespace lumaro::service {
namespace {

constexpr const char* kUserAgent = "LumaroUploader/1.0";
constexpr long kMaxRedirects = 10;

std::atomic<int64_t> gConnectSeconds{30};
std::atomic<int64_t> gInactivitySeconds{120};

// One mutex per kind of shared data, so a DNS lookup never waits for the connection pool.
std::array<std::mutex, CURL_LOCK_DATA_LAST> gShareLocks;

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  gShareLocks[static_cast<size_t>(data)].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) {
  gShareLocks[static_cast<size_t>(data)].unlock();
}

// The process-wide client; it lives until the process ends (the process never shuts down).
CURLSH* sharedClient() {
  static CURLSH* share = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* sh = curl_share_init();
    if (!sh) return sh;
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return sh;
  }();
  return share;
}

struct Reply {
  Response response;
  bool contentTypeSeen = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Reply*>(user)->response.body.append(data, size * count);
  return size * count;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Header lines of every response pass here, redirects and interim answers included; a status
// line starts a new response, so only the final answer's headers remain.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const std::string_view line(data, size * count);
  if (startsWithNoCase(line, "http/")) {
    reply->response.contentType.clear();
    reply->contentTypeSeen = false;
  } else if (!reply->contentTypeSeen && startsWithNoCase(line, "content-type:")) {
    reply->response.contentType = std::string(trimSpace(line.substr(13)));
    reply->contentTypeSeen = true;
  }
  return size * count;
}

// A value with a line break would end the header early and smuggle in headers of its own.
bool validHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

// Loopback is never sent through a proxy from the environment (as Go and browsers do), so a
// local service keeps working on a machine whose proxy settings know nothing of it.
bool isLoopback(CURLU* url) {
  char* host = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
  std::string h(host);
  curl_free(host);
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h == "localhost" || h.rfind("127.", 0) == 0 || h == "[::1]";
}

// The error buffer names the host, port or cause; curl's generic text is the fallback.
Error transportError(CURLcode code, const char* detail) {
  const std::string_view d = detail ? trimSpace(detail) : std::string_view();
  return Error(d.empty() ? std::string(curl_easy_strerror(code)) : std::string(d));
}

// libcurl does not support one connection pool shared by concurrent threads, so connections are
// kept per thread: an upload worker reuses its connection photo after photo. The handle lives in
// a thread key with a destructor (MinGW's emulated thread_local frees its storage before running
// destructors; MSVC's thread_local is fine).
#ifdef _MSC_VER
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
CURL* threadHandle() {
  thread_local std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  return handle.get();
}
#else
CURL* threadHandle() {
  static pthread_key_t key;
  static const bool made =
      pthread_key_create(&key, [](void* h) { curl_easy_cleanup(static_cast<CURL*>(h)); }) == 0;
  if (!made) return nullptr;
  auto* h = static_cast<CURL*>(pthread_getspecific(key));
  if (!h && (h = curl_easy_init()) != nullptr && pthread_setspecific(key, h) != 0) {
    curl_easy_cleanup(h);
    return nullptr;
  }
  return h;
}
#endif

// Clears every option of the thread's handle (keeping its connections), so no pointer into a
// finished request's locals stays behind.
struct ResetOnExit {
  CURL* h;
  ~ResetOnExit() {
    if (h) curl_easy_reset(h);
  }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

void setTimeLimits(TimeLimits limits) {
  gConnectSeconds = std::max<int64_t>(1, limits.connect.count());
  gInactivitySeconds = std::max<int64_t>(1, limits.inactivity.count());
}

TimeLimits timeLimits() {
  return {std::chrono::seconds(gConnectSeconds.load()),
          std::chrono::seconds(gInactivitySeconds.load())};
}

Result<Response> apiReq(std::string_view method, std::string_view path, const std::string* body,
                        std::string_view contentType) {
  std::string url, token;
  {
    std::lock_guard lock(settings::settingsLock());
    url = settings::config().Server;
    token = settings::config().Token;
  }
  url += path;

  CURLSH* share = sharedClient();
  // Parsed before anything else so a malformed base URL fails without a byte sent.
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); uc != CURLUE_OK)
    return Error(curl_url_strerror(uc));

  if (!validHeaderValue(token) || !validHeaderValue(contentType))
    return Error("invalid header value");

  CURL* h = threadHandle();
  if (!h || !share) return Error(curl_easy_strerror(CURLE_FAILED_INIT));
  const ResetOnExit resetOnExit{h};
  char errorText[CURL_ERROR_SIZE] = {0};
  Reply reply;

  curl_slist* raw = nullptr;
  auto add = [&raw](const std::string& line) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    if (next) raw = next;
    return next != nullptr;
  };
  bool headersOk = true;
  // "Content-Type:" with nothing after it stops curl from adding its form default.
  headersOk &= add(contentType.empty() ? std::string("Content-Type:")
                                       : "Content-Type: " + std::string(contentType));
  if (!token.empty()) headersOk &= add("Authorization: Bearer " + token);
  headersOk &= add("Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);
  if (!headersOk) return Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  const std::string verb(method);
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode c) {
    if (rc == CURLE_OK) rc = c;
  };
  set(curl_easy_setopt(h, CURLOPT_SHARE, share));
  set(curl_easy_setopt(h, CURLOPT_CURLU, parsed.get()));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(gConnectSeconds.load())));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(gInactivitySeconds.load())));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply));
  if (isLoopback(parsed.get())) set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
#ifdef _WIN32
  set(curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)));
#endif
  if (body) {
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data()));
    if (verb != "POST") set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str()));
  } else if (verb == "POST") {
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, ""));
  } else if (verb == "GET") {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (verb == "HEAD") {
    set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else {
    set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str()));
  }
  if (rc != CURLE_OK) return transportError(rc, errorText);

  rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return transportError(rc, errorText);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply.response.status = static_cast<int>(status);
  return std::move(reply.response);
}

ApiStatus apiJSON(std::string_view method, std::string_view path, const json::Json* request,
                  json::Json* reply) {
  std::string body;
  if (request) body = json::dumpSafe(*request);
  Result<Response> r = apiReq(method, path, request ? &body : nullptr, "application/json");
  if (!r.ok()) return {0, r.error()};
  if (reply) {
    json::Json parsed = json::parse(r->body);
    if (json::isValid(parsed)) *reply = std::move(parsed);
  }
  return {r->status, Error()};
}

}  // namespace lumaro::service
