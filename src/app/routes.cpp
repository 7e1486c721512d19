// The route table and the page route.
#include "app/routes.h"

#include "app/guard.h"
#include "app/http.h"
#include "app/page.h"

#include <string_view>

namespace lumaro::app {
namespace {

using Handler = void (*)(const httplib::Request&, httplib::Response&);

// One row of the table: an exact path and the handler it calls.
struct Route {
  std::string_view path;
  Handler handler;
};

// Every path is distinct, so the order of rows does not change which handler runs.
constexpr Route kRoutes[] = {
    {"/", pageRoute},
    {"/api/state", handleState},
    {"/api/pair", handlePair},
    {"/api/unpair", handleUnpair},
    {"/api/galleries", handleGalleries},
    {"/api/pick", handlePick},
    {"/api/scan", handleScan},
    {"/api/start", handleStart},
    {"/api/cancel", handleCancel},
    {"/api/open", handleOpen},
    {"/api/quit", handleQuit},
};

}  // namespace

void routeRequest(const httplib::Request& req, httplib::Response& res) {
  // The path comes from requestTarget, so an absolute-form target is routed by the same path that
  // the guard checked.
  const std::string path = requestTarget(req).path;
  for (const Route& r : kRoutes) {
    // Handlers return void, so this returns their void result and stops the search.
    if (r.path == path) return r.handler(req, res);
  }
  // Every path in the table has been tried, including "/", so this fallback always ends in the 404
  // reply.
  pageRoute(req, res);
}

void pageRoute(const httplib::Request& req, httplib::Response& res) {
  // The method is not checked, so any method on "/" receives the page.
  if (requestTarget(req).path != "/") return writeError(res, 404, "404 page not found");
  // No other site may frame the page and trick clicks on it.
  res.set_header("X-Frame-Options", "DENY");
  // Both headers forbid framing: X-Frame-Options in its older form, CSP frame-ancestors in the
  // standard one.
  res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
  res.set_content(std::string(pageHTML()), "text/html; charset=utf-8");
}

}  // namespace lumaro::app
