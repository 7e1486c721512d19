// Local API: folder chooser, folder summary, start, pause and opening a gallery link.
#include "app/http.h"
#include "app/routes.h"
#include "platform/platform.h"
#include "service/service.h"
#include "settings/settings.h"
#include "upload/job.h"
#include "upload/runner.h"
#include "upload/scan.h"
#include "watermark/watermark.h"

#include <map>
#include <thread>

namespace lumaro::app {
namespace {

constexpr const char* kJobRunning = "Ya hay una subida en curso";
constexpr const char* kNoPhotos = "No encontramos fotos JPG o PNG en esa carpeta";
constexpr const char* kNoWatermark =
    "No pudimos cargar tu marca de agua, así que no subimos nada para que tus fotos no queden sin "
    "protección. Generá un código nuevo desde tu panel en Lumaro y volvé a vincular el uploader.";
constexpr const char* kPlanLimit = "Llegaste al límite de galerías de tu plan";
constexpr const char* kCreateFailed = "No pudimos crear la galería";

// Holds the job record for one start request from its running check until its runner resets
// the record, so two requests arriving together cannot both start a job.
class StartClaim {
 public:
  // Refuses while a job runs or another start holds the record. Otherwise it marks the record
  // Starting and remembers that this claim must undo that.
  bool acquire() {
    std::lock_guard lock(upload::jobLock());
    upload::Job& j = upload::job();
    if (j.Running || j.Starting) return false;
    j.Starting = held_ = true;
    return true;
  }
  /// The runner now owns the record; its reset clears the claim.
  void handOver() { held_ = false; }
  // Runs on every early return of handleStart and frees the record unless the claim was handed
  // over.
  ~StartClaim() {
    if (!held_) return;
    std::lock_guard lock(upload::jobLock());
    upload::job().Starting = false;
  }

 private:
  bool held_ = false;
};

/// True when `url` is the service base URL itself or a link inside it.
bool withinServer(const std::string& url, const std::string& server) {
  // An empty server matches nothing, so no link is opened until a server is configured.
  if (server.empty() || url.compare(0, server.size(), server) != 0) return false;
  if (url.size() == server.size() || server.back() == '/') return true;
  const char next = url[server.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

void handlePick(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"path", platform::pickFolder()}});
}

// Sums the sizes and counts photos per scene; std::map sends the scenes sorted by name.
void handleScan(const httplib::Request& req, httplib::Response& res) {
  std::string path;
  json::readString(readBody(req), "path", path);
  auto photos = upload::scan(path);
  if (!photos.ok()) return writeJSON(res, json::Json{{"error", photos.error().text()}});
  int64_t bytes = 0;
  std::map<std::string, int64_t> scenes;
  for (const upload::FileItem& f : *photos) {
    bytes += f.Size;
    ++scenes[f.Scene];
  }
  writeJSON(res, json::Json{{"count", photos->size()}, {"bytes", bytes}, {"scenes", scenes}});
}

void handleStart(const httplib::Request& req, httplib::Response& res) {
  const json::Json body = readBody(req);
  std::string path, gallery;
  bool priv = false;
  json::readString(body, "path", path);
  json::readString(body, "gallery", gallery);
  json::readBool(body, "priv", priv);
  const json::Json* newGallery = json::member(body, "new");
  // A "new" member that is not an object is treated as absent.
  if (newGallery && !newGallery->is_object()) newGallery = nullptr;

  StartClaim claim;
  // The claim is taken before the scan, so a second start fails at once even while the first is
  // still scanning or creating its gallery.
  if (!claim.acquire()) return writeJSON(res, json::Json{{"error", kJobRunning}});

  auto photos = upload::scan(path);
  if (!photos.ok() || photos->empty()) return writeJSON(res, json::Json{{"error", kNoPhotos}});

  // When a new gallery is created, its own priv boolean overrides the top-level one; for an
  // existing gallery the top-level flag stands.
  if (gallery.empty() && newGallery) {
    if (auto it = newGallery->find("priv"); it != newGallery->end() && it->is_boolean())
      priv = it->get<bool>();
  }

  // Public uploads need a watermark, fetched afresh here. Without one, nothing is started and the
  // claim is released.
  if (!priv) {
    watermark::fetchWatermark();
    if (!watermark::getWM()) return writeJSON(res, json::Json{{"error", kNoWatermark}});
  }

  std::string title;
  // For an existing gallery the title comes only from new.t when present; otherwise it stays
  // empty.
  if (!gallery.empty()) {
    if (newGallery) {
      if (auto it = newGallery->find("t"); it != newGallery->end() && it->is_string())
        title = it->get<std::string>();
    }
  } else {
    // Without a new object, the create request sends an empty JSON value.
    const json::Json request = newGallery ? *newGallery : json::Json();
    json::Json reply;
    const service::ApiStatus st = service::apiJSON("POST", "/api/galleries", &request, &reply);
    std::string id, error;
    if (const json::Json* gal = json::member(reply, "gal")) {
      json::readString(*gal, "id", id);
      json::readString(*gal, "t", title);
    }
    json::readString(reply, "error", error);
    // Fails on a transport error, a non-200 status or a reply with no gallery id; only the service
    // error "limit" maps to the plan-limit text.
    if (st.error || st.status != 200 || id.empty()) {
      return writeJSON(res, json::Json{{"error", error == "limit" ? kPlanLimit : kCreateFailed}});
    }
    gallery = id;
  }

  // Handed over just before the runner thread starts, so from here only the runner's reset clears
  // Starting; the photo list is moved into the runner.
  claim.handOver();
  std::thread(upload::runJob, gallery, title, std::move(*photos), !priv).detach();
  writeJSON(res, json::Json{{"ok", true}, {"gallery", gallery}});
}

void handleCancel(const httplib::Request&, httplib::Response& res) {
  {
    std::lock_guard lock(upload::jobLock());
    // Calls the job's cancel function under the job lock when one is set; the reply is ok either
    // way.
    if (upload::job().cancel) upload::job().cancel();
  }
  writeJSON(res, json::Json{{"ok", true}});
}

void handleOpen(const httplib::Request& req, httplib::Response& res) {
  std::string url;
  json::readString(readBody(req), "url", url);
  std::string server;
  {
    std::lock_guard lock(settings::settingsLock());
    server = settings::config().Server;
  }
  // A URL outside the configured server is not opened, yet the reply is still ok.
  if (withinServer(url, server)) platform::openBrowser(url);
  writeJSON(res, json::Json{{"ok", true}});
}

}  // namespace lumaro::app
