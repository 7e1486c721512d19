// The stand-in service: accounts, galleries and photos in memory, the watermark set, scripted
// answers and a log of every request, behind cpp-httplib.
#include "devservice.h"

#include "platform/json.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <httplib.h>

namespace lumaro::devservice {

using json::Json;

namespace {

// One thread per connection, so a scripted delay on one request never holds up another.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  // Counts the task before its thread starts, so shutdown cannot see zero while a connection is
  // still pending. The thread is detached, so shutdown waits on the counter instead of joining
  // threads.
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++active_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
  // Blocks until every connection thread has finished its task.
  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int active_ = 0;
};

struct Account {
  std::string token, name, email;
};

// A one-time code is marked used on its first claim. The demo code is made with oneTime false, so
// it can be claimed again and again.
struct Code {
  std::string token;
  bool oneTime = true;
  bool used = false;
};

struct Gallery {
  std::string id, owner, title;
  bool priv = false;
  Json fields = Json::object();  // the creation object as received
  // The listing's photo entries. A gallery can start with {id} placeholders, and each upload
  // appends {id, sc, w, h}.
  Json photos = Json::array();
};

// ASCII comparison that ignores case, as header names require.
bool lowerEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Allows at most six digits, so stoi on a string that passes can neither throw nor overflow. An
// empty string is rejected.
bool isDecimal(std::string_view s) {
  return !s.empty() && s.size() <= 6 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A gallery id or scene as one safe path element.
std::string pathElement(std::string_view s) {
  // Control bytes, slashes, backslashes and colons become "_". An empty name, "." and ".." get a
  // "_" prefix so they cannot name the current or parent directory. For example, "a/b" becomes
  // "a_b" and ".." becomes "_..".
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || c == '/' || c == '\\' || c == ':') ? '_' : c;
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

// Truncates any existing file. A failure to open or write is not reported.
void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void answerJSON(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Shuts down the accepted connections on `localPort` (only the one from `remotePort` unless it
// is -1), first sending `cut` when given. cpp-httplib gives a handler no socket, so the sockets
// are found by their addresses.
void shutdownConnections(int localPort, int remotePort, std::string_view cut = {}) {
#ifndef _WIN32
  // The port of an IPv4 or IPv6 address, or -1 for any other family.
  auto portOf = [](const sockaddr_storage& a) -> int {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
  };
  std::vector<int> fds;
  std::error_code ec;
  // Lists the open descriptors from /proc/self/fd. When that yields nothing, every descriptor from
  // 3 to 4095 is tried instead.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    if (isDecimal(name)) fds.push_back(std::stoi(name));
  }
  if (fds.empty()) {
    for (int fd = 3; fd < 4096; ++fd) fds.push_back(fd);
  }
  for (const int fd : fds) {
    sockaddr_storage peer{}, local{};
    socklen_t peerLen = sizeof peer, localLen = sizeof local;
    // Only connected sockets have a peer, so the listening socket, files and pipes fail here and
    // are skipped.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    if (portOf(local) == localPort && (remotePort == -1 || portOf(peer) == remotePort)) {
      // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE.
      if (!cut.empty()) (void)!::send(fd, cut.data(), cut.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_RDWR);
    }
  }
#else
  (void)localPort;
  (void)remotePort;
  (void)cut;
#endif
}

// Builds the control API's view of one request. The body is also given parsed as "json", but only
// when it is non-empty and valid. The form fields appear only for the photos endpoint.
Json toJSON(const Received& r) {
  Json headers = Json::array();
  for (const auto& [k, v] : r.headers) headers.push_back(Json::array({k, v}));
  Json parts = Json::array();
  for (const Part& p : r.parts) {
    parts.push_back({{"name", p.name},
                     {"fileName", p.fileName},
                     {"contentType", p.contentType},
                     {"size", p.size}});
  }
  Json out = {{"endpoint", r.endpoint},   {"method", r.method},
              {"target", r.target},       {"headers", headers},
              {"body", r.body},           {"status", r.status},
              {"arrivedMs", r.arrivedMs}, {"answeredMs", r.answeredMs}};
  if (Json parsed = json::parse(r.body); !r.body.empty() && json::isValid(parsed))
    out["json"] = parsed;
  if (r.endpoint == "photos") {
    out["parts"] = parts;
    out["gallery"] = r.gallery;
    out["sc"] = r.sc;
    out["w"] = r.w;
    out["h"] = r.h;
  }
  return out;
}

Json toJSON(const Photo& p) {
  return {{"gallery", p.gallery}, {"scene", p.scene},      {"w", p.width},
          {"h", p.height},        {"pw", p.previewWidth},  {"ph", p.previewHeight},
          {"oSize", p.fullSize},  {"pSize", p.previewSize}};
}

}  // namespace

// Name matching ignores case, so a test can detect a header that was sent twice under different
// spellings.
size_t Received::headerCount(std::string_view name) const {
  return static_cast<size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return lowerEquals(h.first, name); }));
}

// Returns the value of the first header whose name matches, or an empty string when none does.
std::string Received::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (lowerEquals(k, name)) return v;
  }
  return {};
}

// Every mutable field sits behind mu. Handlers hold it only for short reads and writes, and pause
// waits on wake, which releases mu while a scripted delay runs.
struct DevService::State {
  Options options;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  mutable std::mutex mu;
  std::condition_variable wake;  // cuts scripted delays short on stop
  bool stopping = false;

  std::map<std::string, Account> accounts;  // by token
  // Keyed by the code string.
  std::map<std::string, Code> codes;
  std::vector<Gallery> galleries;
  // Next number for generated ids. Numbers already taken by explicit ids are skipped when
  // generating.
  int nextGallery = 1;
  int planLimit = kDefaultPlanLimit;
  WMMode wmMode = WMMode::Json;
  // Queued answers for each endpoint name. std::less<> lets nextScript look them up by string_view
  // without building a string.
  std::map<std::string, std::deque<Answer>, std::less<>> scripts;
  // Every finished request, in the order its answer was decided.
  std::vector<Received> log;
  std::vector<Photo> photos;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Stays -1 until bind succeeds.
  int port = -1;

  // Milliseconds since this State was made, on the steady clock, so arrival and answer times of
  // different requests can be compared.
  int64_t nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  }

  // The caller holds mu; the constructor calls this before any thread exists. Afterwards only the
  // demo account and its reusable code remain, with the default plan limit and JSON watermark
  // mode.
  void resetLocked() {
    accounts.clear();
    codes.clear();
    const std::string demo(kDemoToken);
    accounts[demo] = {demo, std::string(kDemoName), std::string(kDemoEmail)};
    codes[std::string(kDemoCode)] = {demo, false, false};
    galleries.clear();
    nextGallery = 1;
    planLimit = kDefaultPlanLimit;
    wmMode = WMMode::Json;
    scripts.clear();
    log.clear();
    photos.clear();
  }

  Gallery* findGallery(std::string_view id) {
    for (Gallery& g : galleries) {
      if (g.id == id) return &g;
    }
    return nullptr;
  }

  // Returns the gallery id, or an empty string when the token has no account or the given id is
  // already taken. With no id, "g" plus nextGallery is tried until a free one is found. For
  // example, after an explicit "g1" has been made, the first generated id is g2.
  std::string createGalleryLocked(std::string_view title, bool priv, std::string_view id,
                                  std::string_view token, int photoCount, Json fields) {
    if (!accounts.count(std::string(token))) return {};
    std::string gid(id);
    if (gid.empty()) {
      do gid = "g" + std::to_string(nextGallery++);
      while (findGallery(gid));
    } else if (findGallery(gid)) {
      return {};
    }
    Gallery g{gid, std::string(token), std::string(title), priv, std::move(fields), Json::array()};
    // Placeholder entries x1 to xN, so a gallery can start out with a photo count.
    for (int i = 0; i < photoCount; ++i) g.photos.push_back({{"id", "x" + std::to_string(i + 1)}});
    galleries.push_back(std::move(g));
    return gid;
  }

  // The token of a well-formed bearer header naming a known account, else "".
  std::string accountOf(const httplib::Request& req) {
    // Exactly one Authorization header is required; two headers are refused even if both are
    // valid.
    if (req.get_header_value_count("Authorization") != 1) return {};
    const std::string auth = req.get_header_value("Authorization");
    // The prefix match is case-sensitive, so "bearer " is refused.
    if (auth.rfind("Bearer ", 0) != 0) return {};
    std::string token = auth.substr(7);
    std::lock_guard lock(mu);
    return accounts.count(token) ? token : std::string();
  }

  // For uploads this runs before the body is read, so arrivedMs marks when the handler started
  // rather than when the parts finished arriving.
  Received arrival(const httplib::Request& req, std::string_view endpoint) {
    Received r;
    r.endpoint = std::string(endpoint);
    r.method = req.method;
    r.target = req.target;
    for (const auto& [k, v] : req.headers) {
      // cpp-httplib adds the socket addresses as pseudo-headers; they never came over the wire.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
        continue;
      r.headers.emplace_back(k, v);
    }
    r.body = req.body;  // uploads are read later, part by part
    r.arrivedMs = nowMs();
    return r;
  }

  // Pops at most one queued answer per request, under mu.
  std::optional<Answer> nextScript(std::string_view endpoint) {
    std::lock_guard lock(mu);
    auto it = scripts.find(endpoint);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Answer a = it->second.front();
    it->second.pop_front();
    return a;
  }

  // Wakes early once stop sets stopping, so stop() is not held up by a long scripted delay.
  void pause(int ms) {
    if (ms <= 0) return;
    std::unique_lock lock(mu);
    wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // Sets the answer time and appends r to the log under mu. r is moved from, so it must not be
  // used afterwards.
  void finish(Received& r, int status) {
    r.status = status;
    r.answeredMs = nowMs();
    std::lock_guard lock(mu);
    log.push_back(std::move(r));
  }

  // Runs a service endpoint: logs it, plays a scripted answer when one is queued, and otherwise
  // lets `normal` answer.
  void serve(const httplib::Request& req, httplib::Response& res, Received& r,
             const std::function<void(httplib::Response&)>& normal) {
    // The delay applies to any scripted answer. A script with status 0 and no drop only delays the
    // request, after which the normal handler answers.
    const std::optional<Answer> script = nextScript(r.endpoint);
    if (script) pause(script->delayMs);
    if (script && script->drop) {
      // A dropped request is logged with status 0 before its socket is shut.
      finish(r, 0);
      dropConnection(req);
      return;
    }
    if (script && script->status != 0) {
      res.status = script->status;
      res.set_content(script->body, script->contentType);
    } else {
      normal(res);
    }
    finish(r, res.status);
  }

  // Shuts the request's socket down, so the client sees the connection end with no answer.
  static void dropConnection(const httplib::Request& req) {
    // The head of an answer cut short: a client that got nothing at all on a reused connection
    // would quietly retry on a new one, and a test could not tell one drop from two.
    shutdownConnections(req.local_port, req.remote_port,
                        "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 64\r\n\r\n");
  }
  // A missing or non-string code gets 400. An unknown or already used code gets 404. The check and
  // the used mark happen under one lock, so two claims of a one-time code cannot both succeed.
  void handleClaim(const httplib::Request& req, httplib::Response& res) {
    Received r = arrival(req, "claim");
    serve(req, res, r, [&](httplib::Response& out) {
      const Json body = json::parse(req.body);
      const Json* code = json::member(body, "code");
      if (!code || !code->is_string()) {
        answerJSON(out, 400, {{"error", "bad request"}});
        return;
      }
      std::lock_guard lock(mu);
      auto it = codes.find(code->get<std::string>());
      if (it == codes.end() || it->second.used) {
        answerJSON(out, 404, {{"error", "invalid code"}});
        return;
      }
      if (it->second.oneTime) it->second.used = true;
      const Account& a = accounts[it->second.token];
      answerJSON(out, 200, {{"token", a.token}, {"name", a.name}, {"email", a.email}});
    });
  }

  void handleGalleries(const httplib::Request& req, httplib::Response& res) {
    const std::string token = accountOf(req);
    Received r = arrival(req, "galleries");
    serve(req, res, r, [&](httplib::Response& out) {
      // The token is read before serve runs, so a scripted answer still overrides the 401 for a
      // request with no valid token.
      if (token.empty()) return answerJSON(out, 401, {{"error", "unauthorized"}});
      Json gals = Json::array();
      std::lock_guard lock(mu);
      for (const Gallery& g : galleries) {
        if (g.owner != token) continue;
        // Only the caller's own galleries are listed. k, d and p are copied from the creation
        // object only when it had them.
        Json item = {{"id", g.id}, {"t", g.title}, {"priv", g.priv}, {"ph", g.photos}};
        for (const char* key : {"k", "d", "p"}) {
          if (g.fields.contains(key)) item[key] = g.fields[key];
        }
        gals.push_back(std::move(item));
      }
      answerJSON(out, 200, {{"gals", gals}});
    });
  }

  // A body that is not an object, or one without a title, gets 400. The plan limit counts the
  // owner's galleries: with a limit of 3 and three already owned, the next request gets 403
  // "limit". The whole body is kept as the new gallery's fields.
  void handleNewGallery(const httplib::Request& req, httplib::Response& res) {
    const std::string token = accountOf(req);
    Received r = arrival(req, "newgallery");
    serve(req, res, r, [&](httplib::Response& out) {
      if (token.empty()) return answerJSON(out, 401, {{"error", "unauthorized"}});
      const Json body = json::parse(req.body);
      std::string title;
      bool priv = false;
      json::readString(body, "t", title);
      json::readBool(body, "priv", priv);
      if (!body.is_object() || title.empty())
        return answerJSON(out, 400, {{"error", "missing title"}});
      std::lock_guard lock(mu);
      const auto owned = std::count_if(galleries.begin(), galleries.end(),
                                       [&](const Gallery& g) { return g.owner == token; });
      if (owned >= planLimit) return answerJSON(out, 403, {{"error", "limit"}});
      const std::string id = createGalleryLocked(title, priv, {}, token, 0, body);
      answerJSON(out, 200, {{"gal", {{"id", id}, {"t", title}}}});
    });
  }

  void handleWatermark(const httplib::Request& req, httplib::Response& res) {
    const std::string token = accountOf(req);
    Received r = arrival(req, "wm");
    serve(req, res, r, [&](httplib::Response& out) {
      if (token.empty()) return answerJSON(out, 401, {{"error", "unauthorized"}});
      WMMode mode;
      {
        std::lock_guard lock(mu);
        // The mode is read under mu, and the answer is built after the lock is released.
        mode = wmMode;
      }
      if (mode == WMMode::Png) {
        out.status = 200;
        out.set_content(tramaPNG(), "image/png");
        return;
      }
      // OrderedJson keeps the keys in the order cfg, stamp, trama in the answer. PNG mode instead
      // sends the trama alone as image/png.
      const json::OrderedJson cfg = {{"pos", "br"}, {"size", 20}, {"v", 3}};
      json::OrderedJson body = {
          {"cfg", cfg}, {"stamp", base64(stampPNG())}, {"trama", base64(tramaPNG())}};
      out.status = 200;
      out.set_content(body.dump(), "application/json");
    });
  }

  // Checks the upload form; an error text for the 400 answer, or "" when it is sound.
  std::string checkForm(const Received& r, const std::string& o, const std::string& p,
                        Photo& photo) {
    // Checks the part order by position, so the form must hold exactly o, p, sc, w and h in that
    // order. File names, content types and text-only fields are checked next.
    static const char* kOrder[] = {"o", "p", "sc", "w", "h"};
    if (r.parts.size() != 5) return "expected the parts o, p, sc, w, h";
    for (size_t i = 0; i < 5; ++i) {
      if (r.parts[i].name != kOrder[i]) return "expected the parts o, p, sc, w, h in this order";
    }
    if (r.parts[0].fileName != "o.jpg" || r.parts[1].fileName != "p.jpg")
      return "file names must be o.jpg and p.jpg";
    for (size_t i = 0; i < 2; ++i) {
      if (r.parts[i].contentType != "application/octet-stream")
        return "file parts must be application/octet-stream";
    }
    for (size_t i = 2; i < 5; ++i) {
      if (!r.parts[i].fileName.empty()) return "sc, w and h must be text fields";
    }
    if (r.sc.empty()) return "empty scene";
    if (!isDecimal(r.w) || !isDecimal(r.h)) return "w and h must be decimal numbers";
    // isDecimal has limited both strings to six digits, so stoi cannot fail here.
    const int w = std::stoi(r.w), h = std::stoi(r.h);
    const JpegFrame full = jpegFrame(o), preview = jpegFrame(p);
    if (!full.error.empty()) return "o: " + full.error;
    if (!preview.error.empty()) return "p: " + preview.error;
    if (full.width != w || full.height != h) return "o is not w x h";
    if (std::max(w, h) > 2400) return "o is larger than 2400";
    if (std::max(preview.width, preview.height) > 1200) return "p is larger than 1200";
    if (preview.width > w || preview.height > h) return "p is larger than o";
    // Same shape as the full rendition, allowing a pixel of rounding on either side.
    const int64_t skew = std::abs(int64_t(preview.width) * h - int64_t(preview.height) * w);
    // The allowance is w + h. For o at 2400x1600, p at 1200x801 gives |1200*1600 - 801*2400| =
    // 2400, which is accepted, while 1200x802 gives 4800, which is rejected.
    if (skew > int64_t(w) + h) return "p does not have the shape of o";
    photo.width = w;
    photo.height = h;
    photo.previewWidth = preview.width;
    photo.previewHeight = preview.height;
    return {};
  }

  // Reads the body itself through the ContentReader, so the parts stream in. Only o (as the first
  // part), p (as the second) and the text fields are kept, but every part's size is counted. The
  // token and gallery checks run after the whole body has been read.
  void handlePhotos(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) {
    Received r = arrival(req, "photos");
    r.gallery = req.get_param_value("g");
    std::string o, p;
    bool parsed = false;
    if (req.is_multipart_form_data()) {
      std::string* into = nullptr;
      parsed = reader(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, 0});
            into = nullptr;
            // o and p are captured only at these positions. Anywhere else their bytes are counted
            // but dropped, and checkForm then fails on the part order.
            if (r.parts.size() == 1 && part.name == "o") into = &o;
            if (r.parts.size() == 2 && part.name == "p") into = &p;
            if (part.name == "sc") into = &r.sc;
            if (part.name == "w") into = &r.w;
            if (part.name == "h") into = &r.h;
            return true;
          },
          [&](const char* data, size_t len) {
            if (!r.parts.empty()) r.parts.back().size += len;
            if (into) into->append(data, len);
            return true;
          });
    } else {
      // A non-multipart body goes into the logged body, and parsed stays false, so the answer is
      // 400 "not a multipart form".
      reader([&](const char* data, size_t len) {
        r.body.append(data, len);
        return true;
      });
    }
    const std::string token = accountOf(req);
    serve(req, res, r, [&](httplib::Response& out) {
      if (token.empty()) return answerJSON(out, 401, {{"error", "unauthorized"}});
      {
        std::lock_guard lock(mu);
        const Gallery* g = findGallery(r.gallery);
        // Another account's gallery gets the same 404 as a gallery that does not exist.
        if (!g || g->owner != token) return answerJSON(out, 404, {{"error", "no such gallery"}});
      }
      Photo photo;
      const std::string error = parsed ? checkForm(r, o, p, photo) : "not a multipart form";
      if (!error.empty()) return answerJSON(out, 400, {{"error", error}});
      photo.gallery = r.gallery;
      photo.scene = r.sc;
      photo.fullSize = o.size();
      photo.previewSize = p.size();
      keep(std::move(photo), o, p);
      answerJSON(out, 200, {{"ok", true}});
    });
  }

  // Appends the listing entry under mu, writes the files without holding the lock, then records
  // the Photo. seq is the new listing position: with two placeholders, the first upload becomes p3
  // and is written as 0003.jpg and 0003-p.jpg. If the gallery is gone, for example after a reset,
  // the photo is dropped.
  void keep(Photo photo, std::string& o, std::string& p) {
    std::filesystem::path dir;
    size_t seq = 0;
    {
      std::lock_guard lock(mu);
      Gallery* g = findGallery(photo.gallery);
      if (!g) return;
      seq = g->photos.size() + 1;
      g->photos.push_back({{"id", "p" + std::to_string(seq)},
                           {"sc", photo.scene},
                           {"w", photo.width},
                           {"h", photo.height}});
      if (!options.dataDir.empty())
        dir = options.dataDir / pathElement(photo.gallery) / pathElement(photo.scene);
    }
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      char name[32];
      std::snprintf(name, sizeof name, "%04zu", seq);
      writeFile(dir / (std::string(name) + ".jpg"), o);
      writeFile(dir / (std::string(name) + "-p.jpg"), p);
    }
    std::lock_guard lock(mu);
    // Without keepBytes, a Photo holds only its sizes and dimensions.
    if (options.keepBytes) {
      photo.full = std::move(o);
      photo.preview = std::move(p);
    }
    photos.push_back(std::move(photo));
  }

  // The control API: plain JSON over HTTP for tests written in any language.
  void route(DevService& self, httplib::Server& svr);
};

namespace {

// A "json" field overrides "body" and is stored as its serialized text. Any field that is missing
// keeps the Answer default.
Answer answerFrom(const Json& body) {
  Answer a;
  int64_t n = 0;
  if (json::readInt64(body, "status", n)) a.status = static_cast<int>(n);
  json::readString(body, "body", a.body);
  if (const Json* j = json::member(body, "json"); j) a.body = j->dump();
  json::readString(body, "contentType", a.contentType);
  n = 0;
  if (json::readInt64(body, "delayMs", n)) a.delayMs = static_cast<int>(n);
  json::readBool(body, "drop", a.drop);
  return a;
}

}  // namespace

void DevService::State::route(DevService& self, httplib::Server& svr) {
  svr.Post("/api/uploader/claim",
           [this](const httplib::Request& q, httplib::Response& r) { handleClaim(q, r); });
  svr.Get("/api/galleries",
          [this](const httplib::Request& q, httplib::Response& r) { handleGalleries(q, r); });
  svr.Post("/api/galleries",
           [this](const httplib::Request& q, httplib::Response& r) { handleNewGallery(q, r); });
  svr.Post("/api/photos",
           [this](const httplib::Request& q, httplib::Response& r,
                  const httplib::ContentReader& reader) { handlePhotos(q, r, reader); });
  svr.Get("/api/uploader/wm",
          [this](const httplib::Request& q, httplib::Response& r) { handleWatermark(q, r); });

  // The control routes call DevService methods, and each of those takes mu itself.
  svr.Post("/_control/reset", [&self](const httplib::Request&, httplib::Response& r) {
    self.reset();
    answerJSON(r, 200, {{"ok", true}});
  });
  svr.Post("/_control/script", [&self](const httplib::Request& q, httplib::Response& r) {
    const Json body = json::parse(q.body);
    std::string endpoint;
    int64_t times = 1;
    json::readString(body, "endpoint", endpoint);
    json::readInt64(body, "times", times);
    // times defaults to 1. An endpoint name outside the known list gets 400.
    if (!self.script(endpoint, answerFrom(body), static_cast<int>(times)))
      return answerJSON(r, 400, {{"error", "unknown endpoint"}});
    answerJSON(r, 200, {{"ok", true}});
  });
  svr.Get("/_control/received", [&self](const httplib::Request& q, httplib::Response& r) {
    Json list = Json::array();
    for (const Received& rec : self.received(q.get_param_value("endpoint")))
      list.push_back(toJSON(rec));
    answerJSON(r, 200, {{"requests", list}});
  });
  svr.Post("/_control/clear-received", [&self](const httplib::Request&, httplib::Response& r) {
    self.clearReceived();
    answerJSON(r, 200, {{"ok", true}});
  });
  svr.Post("/_control/limit", [&self](const httplib::Request& q, httplib::Response& r) {
    // The limit changes only when the field reads as a whole number; anything else gets 400 and
    // leaves the limit unchanged.
    int64_t limit = kDefaultPlanLimit;
    if (!json::readInt64(json::parse(q.body), "limit", limit))
      return answerJSON(r, 400, {{"error", "limit must be a whole number"}});
    self.setPlanLimit(static_cast<int>(limit));
    answerJSON(r, 200, {{"ok", true}});
  });
  svr.Post("/_control/codes", [&self](const httplib::Request& q, httplib::Response& r) {
    const Json body = json::parse(q.body);
    // Defaults for the new account. An empty token makes addCode use "token-" followed by the
    // code.
    std::string code, name = "Cuenta de Prueba", email = "prueba@lumaro.test", token;
    json::readString(body, "code", code);
    json::readString(body, "name", name);
    json::readString(body, "email", email);
    json::readString(body, "token", token);
    if (code.empty()) return answerJSON(r, 400, {{"error", "missing code"}});
    answerJSON(r, 200, {{"token", self.addCode(code, name, email, token)}});
  });
  svr.Post("/_control/wm", [&self](const httplib::Request& q, httplib::Response& r) {
    std::string mode;
    json::readString(json::parse(q.body), "mode", mode);
    if (mode != "json" && mode != "png")
      return answerJSON(r, 400, {{"error", "mode: json or png"}});
    self.setWMMode(mode == "png" ? WMMode::Png : WMMode::Json);
    answerJSON(r, 200, {{"ok", true}});
  });
  svr.Post("/_control/galleries", [&self](const httplib::Request& q, httplib::Response& r) {
    const Json body = json::parse(q.body);
    // A gallery made through this route belongs to the demo account unless a token is given. An
    // empty id asks for a generated one.
    std::string title, id, token(kDemoToken);
    bool priv = false;
    int64_t count = 0;
    json::readString(body, "t", title);
    json::readString(body, "id", id);
    json::readString(body, "token", token);
    json::readBool(body, "priv", priv);
    json::readInt64(body, "photos", count);
    const std::string made = self.createGallery(title, priv, id, token, static_cast<int>(count));
    if (made.empty()) return answerJSON(r, 400, {{"error", "unknown token or id taken"}});
    answerJSON(r, 200, {{"gal", {{"id", made}, {"t", title}}}});
  });
  svr.Get("/_control/photos", [&self](const httplib::Request& q, httplib::Response& r) {
    Json list = Json::array();
    for (const Photo& p : self.photos(q.get_param_value("g"))) list.push_back(toJSON(p));
    answerJSON(r, 200, {{"photos", list}});
  });

  // Any other path: logged, then 404, so a wrong path shows up in the log.
  const httplib::Server::Handler unknown = [this](const httplib::Request& q, httplib::Response& r) {
    Received rec = arrival(q, "");
    answerJSON(r, 404, {{"error", "not found"}});
    finish(rec, 404);
  };
  // The negative lookahead excludes /_control/ paths, so only paths outside the control API reach
  // the logged 404 handler.
  const std::string other = "^/(?!_control/).*";
  svr.Get(other, unknown).Post(other, unknown).Put(other, unknown);
  svr.Patch(other, unknown).Delete(other, unknown);
}

// resetLocked seeds the demo account before any route is installed or the server runs. Every
// connection gets its own thread, and reads and writes time out after 60 s.
DevService::DevService(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->resetLocked();
  state_->server = std::make_unique<httplib::Server>();
  state_->server->new_task_queue = [] { return new ThreadPerConnection; };
  state_->server->set_read_timeout(std::chrono::seconds(60));
  state_->server->set_write_timeout(std::chrono::seconds(60));
  state_->route(*this, *state_->server);
}

DevService::~DevService() { stop(); }

// Port 0 asks for any free port. Returns the bound port, or -1 on failure, and records the port
// only on success.
int DevService::bind(const std::string& host, int port) {
  httplib::Server& svr = *state_->server;
  const int bound =
      port == 0 ? svr.bind_to_any_port(host) : (svr.bind_to_port(host, port) ? port : -1);
  if (bound > 0) state_->port = bound;
  return bound > 0 ? bound : -1;
}

bool DevService::serve() { return state_->server->listen_after_bind(); }

// Listens on its own thread and returns only once the server reports running, so requests can be
// sent right away.
int DevService::start(const std::string& host, int port) {
  if (bind(host, port) < 0) return -1;
  httplib::Server& svr = *state_->server;
  state_->thread = std::thread([&svr] { svr.listen_after_bind(); });
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return state_->port;
}

// First sets stopping and wakes any paused handler, then stops the server, then shuts down the
// open connections on its port.
void DevService::stop() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->server->stop();
  // Idle keep-alive connections would otherwise hold stop() up for seconds.
  if (state_->port > 0) shutdownConnections(state_->port, -1);
  // Only start creates this thread. After serve() there is nothing to join.
  if (state_->thread.joinable()) state_->thread.join();
}

int DevService::port() const { return state_->port; }

std::string DevService::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void DevService::reset() {
  std::lock_guard lock(state_->mu);
  state_->resetLocked();
}

// Only names in kEndpoints are accepted. The answer is copied onto the queue times times, so a
// times of 0 or less queues nothing but still returns true.
bool DevService::script(std::string_view endpoint, const Answer& answer, int times) {
  if (std::find(std::begin(kEndpoints), std::end(kEndpoints), endpoint) == std::end(kEndpoints))
    return false;
  std::lock_guard lock(state_->mu);
  auto& queue = state_->scripts[std::string(endpoint)];
  for (int i = 0; i < times; ++i) queue.push_back(answer);
  return true;
}

// Returns copies of the matching log entries. An empty endpoint returns them all.
std::vector<Received> DevService::received(std::string_view endpoint) const {
  std::lock_guard lock(state_->mu);
  std::vector<Received> out;
  for (const Received& r : state_->log) {
    if (endpoint.empty() || r.endpoint == endpoint) out.push_back(r);
  }
  return out;
}

void DevService::clearReceived() {
  std::lock_guard lock(state_->mu);
  state_->log.clear();
}

void DevService::setPlanLimit(int galleries) {
  std::lock_guard lock(state_->mu);
  state_->planLimit = galleries;
}

// An existing token's account is overwritten with the new name and email. The code is always
// one-time.
std::string DevService::addCode(std::string_view code, std::string_view name,
                                std::string_view email, std::string_view token) {
  std::string tok = token.empty() ? "token-" + std::string(code) : std::string(token);
  std::lock_guard lock(state_->mu);
  state_->accounts[tok] = {tok, std::string(name), std::string(email)};
  state_->codes[std::string(code)] = {tok, true, false};
  return tok;
}

void DevService::setWMMode(WMMode mode) {
  std::lock_guard lock(state_->mu);
  state_->wmMode = mode;
}

std::string DevService::createGallery(std::string_view title, bool priv, std::string_view id,
                                      std::string_view token, int photoCount) {
  std::lock_guard lock(state_->mu);
  // Galleries made here keep only t and priv as their fields, so k, d and p never appear in their
  // listing.
  return state_->createGalleryLocked(title, priv, id, token, photoCount,
                                     {{"t", title}, {"priv", priv}});
}

// An empty gallery id returns the photos of every gallery.
std::vector<Photo> DevService::photos(std::string_view gallery) const {
  std::lock_guard lock(state_->mu);
  std::vector<Photo> out;
  for (const Photo& p : state_->photos) {
    if (gallery.empty() || p.gallery == gallery) out.push_back(p);
  }
  return out;
}

}  // namespace lumaro::devservice
