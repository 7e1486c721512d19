// The guard in front of the whole local control server.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

namespace lumaro::app {

/// The page sends this header with this exact value on every local API call; another site's page
/// cannot add it without a CORS preflight, which this server never grants.
inline constexpr std::string_view kMarkerHeader = "X-Lumaro-Uploader";
inline constexpr std::string_view kMarkerValue = "1";

/// Host and path of a request, taken from an absolute-form target when there is one.
struct Target {
  std::string host;
  std::string path;
  bool hostKnown = false;  // false when no single host could be determined
};
Target requestTarget(const httplib::Request& req);

/// True when the request may reach the route table.
bool guardAllows(const httplib::Request& req);

/// The pre-routing step of the server: refuses with 403 "forbidden" (plain-text form) and stops,
/// or lets the request through to the route table untouched. It runs before the body is read.
httplib::Server::HandlerResponse guardLocal(const httplib::Request& req, httplib::Response& res);

}  // namespace lumaro::app
