// Reply writers of the local control server.
#pragma once

#include <string_view>

#include <httplib.h>

#include "platform/json.h"

namespace lumaro::app {

/// The local API's one reply form: status 200, Content-Type application/json, the value as
/// HTML-safe JSON and a line feed.
void writeJSON(httplib::Response& res, const json::Json& value);
void writeJSON(httplib::Response& res, const json::OrderedJson& value);

/// The plain-text error form: the status, text/plain, nosniff, the message and a line feed.
void writeError(httplib::Response& res, int status, std::string_view message);

/// Reads a local API request body leniently: anything that is not a JSON value gives null.
json::Json readBody(const httplib::Request& req);

}  // namespace lumaro::app
