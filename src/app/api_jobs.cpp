// Local API: folder and job endpoints.
#include "app/http.h"
#include "app/routes.h"

namespace lumaro::app {

void handlePick(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"path", ""}});
}

void handleScan(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"error", "Todavía no disponible"}});
}

void handleStart(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"error", "Todavía no disponible"}});
}

void handleCancel(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"ok", true}});
}

void handleOpen(const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json::Json{{"ok", true}});
}

}  // namespace lumaro::app
