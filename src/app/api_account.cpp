// Local API: the state snapshot and the account endpoints (pair, unpair, galleries).
#include "app/http.h"
#include "app/lifecycle.h"
#include "app/routes.h"
#include "app/text.h"
#include "platform/platform.h"
#include "service/service.h"
#include "settings/settings.h"
#include "upload/job.h"
#include "watermark/watermark.h"

#include <string>
#include <thread>

namespace lumaro::app {
namespace {

// These texts go back to the page as the error field of the JSON replies below.
constexpr const char* kNoConnection = "No pudimos conectarnos a Lumaro. Revisá tu internet.";
constexpr const char* kBadCode = "Código inválido o vencido. Generá uno nuevo desde tu panel.";
constexpr const char* kNoGalleries = "No pudimos traer tus galerías";

}  // namespace

// The job snapshot and the config copy are taken one after the other under their own locks, never
// both held, so they can be from slightly different moments.
void handleState(const httplib::Request&, httplib::Response& res) {
  touchLastSeen(platform::systemClock());
  json::OrderedJson jobJson;
  {
    std::lock_guard lock(upload::jobLock());
    jobJson = upload::jobJSON(upload::job());
  }
  settings::Config cfg;
  {
    std::lock_guard lock(settings::settingsLock());
    cfg = settings::config();
  }
  const bool wm = watermark::getWM() != nullptr;

  json::OrderedJson reply = json::OrderedJson::object();
  // Paired means only that a token is set; the token itself is not sent.
  reply["paired"] = !cfg.Token.empty();
  reply["name"] = cfg.Name;
  reply["email"] = cfg.Email;
  reply["server"] = cfg.Server;
  reply["job"] = std::move(jobJson);
  reply["wm"] = wm;
  reply["cpu"] = platform::logicalProcessors();
  writeJSON(res, reply);
}

void handlePair(const httplib::Request& req, httplib::Response& res) {
  std::string code;
  json::readString(readBody(req), "code", code);
  {
    // From here on the claim goes out without a bearer token and the page sees "not paired".
    std::lock_guard lock(settings::settingsLock());
    settings::config().Token.clear();
  }
  // The code is trimmed and upper-cased, so " ab12 " is claimed as "AB12".
  const json::Json claim = {{"code", toUpper(trimSpace(code))}};
  json::Json reply;
  const service::ApiStatus st = service::apiJSON("POST", "/api/uploader/claim", &claim, &reply);
  // On a transport error the token cleared above stays cleared in memory, though it is not saved
  // here.
  if (st.error) return writeJSON(res, json::Json{{"ok", false}, {"error", kNoConnection}});

  std::string token, name, email;
  json::readString(reply, "token", token);
  json::readString(reply, "name", name);
  json::readString(reply, "email", email);
  // A non-200 status and a reply without a token both count as a bad code.
  if (st.status != 200 || token.empty())
    return writeJSON(res, json::Json{{"ok", false}, {"error", kBadCode}});
  {
    std::lock_guard lock(settings::settingsLock());
    settings::Config& c = settings::config();
    c.Token = token;
    c.Name = name;
    c.Email = email;
    // Token, name and email are stored and saved in one step under the lock.
    settings::saveCfg();
  }
  // The watermark is fetched before the reply, so the page's next state poll can already report
  // it.
  watermark::fetchWatermark();
  writeJSON(res, json::Json{{"ok", true}});
}

void handleUnpair(const httplib::Request&, httplib::Response& res) {
  {
    std::lock_guard lock(settings::settingsLock());
    settings::Config& c = settings::config();
    c.Token.clear();
    c.Name.clear();
    c.Email.clear();
    settings::saveCfg();
  }
  writeJSON(res, json::Json{{"ok", true}});
}

void handleGalleries(const httplib::Request&, httplib::Response& res) {
  json::Json doc;
  const service::ApiStatus st = service::apiJSON("GET", "/api/galleries", nullptr, &doc);
  if (st.error || st.status != 200) {
    // Only a 401 unpairs, clearing and saving the token; any other failure leaves the pairing as
    // it was.
    if (st.status == 401) {
      std::lock_guard lock(settings::settingsLock());
      settings::config().Token.clear();
      settings::saveCfg();
    }
    return writeJSON(res, json::Json{{"error", kNoGalleries}, {"status", st.status}});
  }
  // The watermark is refreshed on a detached thread so that it does not hold back the gallery
  // list.
  std::thread(watermark::fetchWatermark).detach();
  writeJSON(res, doc);
}

}  // namespace lumaro::app
