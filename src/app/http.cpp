// Reply writers of the local control server.
#include "app/http.h"

#include <string>

namespace lumaro::app {

void writeJSON(httplib::Response& res, const json::Json& value) {
  res.set_content(json::dumpSafe(value) + "\n", "application/json");
}

void writeJSON(httplib::Response& res, const json::OrderedJson& value) {
  res.set_content(json::dumpSafe(value) + "\n", "application/json");
}

void writeError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  // nosniff stops a browser from reading the plain-text message as some other content type.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

json::Json readBody(const httplib::Request& req) {
  json::Json v = json::parse(req.body);
  // Whatever parse returns for bad input fails isValid and is replaced by a default Json, so
  // handlers must check the value's shape, not just that it parsed.
  return json::isValid(v) ? v : json::Json();
}

}  // namespace lumaro::app
