// Local API: the state snapshot and the account endpoints.
#include <string>
#include <vector>

#include "app/http.h"
#include "app/lifecycle.h"
#include "app/routes.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "upload/job.h"
#include "watermark/watermark.h"

namespace lumaro::app {

void handleState(const httplib::Request&, httplib::Response& res) {
  touchLastSeen(platform::systemClock());
  upload::Job snapshot;
  {
    std::lock_guard lock(upload::jobLock());
    snapshot = upload::job();
  }
  snapshot.cancel = nullptr;
  settings::Config cfg;
  {
    std::lock_guard lock(settings::settingsLock());
    cfg = settings::config();
  }
  const bool wm = watermark::getWM() != nullptr;

  json::OrderedJson reply = json::OrderedJson::object();
  reply["paired"] = !cfg.Token.empty();
  reply["name"] = cfg.Name;
  reply["email"] = cfg.Email;
  reply["server"] = cfg.Server;
  reply["job"] = upload::jobJSON(snapshot);
  reply["wm"] = wm;
  reply["cpu"] = platform::logicalProcessors();
  writeJSON(res, reply);
}

void handlePair(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"ok", false}, {"error", "Todavía no disponible"}});
}

void handleUnpair(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"ok", false}, {"error", "Todavía no disponible"}});
}

void handleGalleries(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"error", "No pudimos traer tus galerías"}, {"status", 0}});
}

}  // namespace lumaro::app
