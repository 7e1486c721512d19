// The local request guard: loopback host names only, and for the API the marker header and no
// foreign Origin.
#include "app/guard.h"

#include "app/http.h"

namespace lumaro::app {
namespace {

// Paths under this prefix are the local API. They must also carry the marker header and have no
// foreign Origin.
constexpr std::string_view kApiPrefix = "/api/";

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Target requestTarget(const httplib::Request& req) {
  Target t;
  // cpp-httplib keeps an absolute-form target ("http://host/path") in `path`; its authority,
  // not the Host header, names the host then.
  std::string_view p = req.path;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (startsWithNoCase(p, scheme)) {
      std::string_view rest = p.substr(scheme.size());
      const size_t slash = rest.find('/');
      std::string_view authority = rest.substr(0, slash);
      if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
      t.host = std::string(authority);
      t.hostKnown = true;
      t.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
      return t;
    }
  }
  t.path = req.path;
  // When the Host header is missing or repeated, hostKnown stays false, and guardAllows then
  // refuses the request.
  if (req.get_header_value_count("Host") == 1) {
    t.host = req.get_header_value("Host");
    t.hostKnown = true;
  }
  return t;
}

bool guardAllows(const httplib::Request& req) {
  const Target t = requestTarget(req);
  // Both the API checks and the host check below must pass for an API path. Other paths face only
  // the host check.
  if (t.path.compare(0, kApiPrefix.size(), kApiPrefix) == 0) {
    const std::string marker(kMarkerHeader);
    if (!req.has_header(marker) || req.get_header_value(marker) != kMarkerValue) return false;
    const std::string origin = req.get_header_value("Origin");
    // An absent Origin is accepted. Any other value must equal one of the two local origins
    // exactly.
    if (!origin.empty() && origin != "http://127.0.0.1:47312" && origin != "http://localhost:47312")
      return false;
  }
  // The host is compared with its port, byte for byte, so "LOCALHOST:47312" or a bare "localhost"
  // is refused.
  return t.hostKnown && (t.host == "127.0.0.1:47312" || t.host == "localhost:47312");
}

httplib::Server::HandlerResponse guardLocal(const httplib::Request& req, httplib::Response& res) {
  // Unhandled hands the request on to cpp-httplib's routing, which ends in routeRequest.
  if (guardAllows(req)) return httplib::Server::HandlerResponse::Unhandled;
  writeError(res, 403, "forbidden");
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace lumaro::app
