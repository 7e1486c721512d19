// The service client: every request to the online gallery service goes through apiReq/apiJSON.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace lumaro::service {

/// A reply of the service, its body read whole.
struct Response {
  int status = 0;
  std::string contentType;  // the first Content-Type value, "" when none
  std::string body;
};

/// Frames and sends one request: URL = Server + path, the token as a bearer while one is held,
/// the fixed User-Agent, `contentType` when not empty. A transport failure is an Error carrying
/// the HTTP client's own text.
Result<Response> apiReq(std::string_view method, std::string_view path, const std::string* body,
                        std::string_view contentType);

struct ApiStatus {
  int status = 0;  // 0 on a transport failure
  Error error;
};

/// Sends `request` (when given) as compact HTML-safe JSON, always with Content-Type
/// application/json, and parses the reply into `reply` (when given) whatever the status; a reply
/// that is not JSON leaves `reply` as it was.
ApiStatus apiJSON(std::string_view method, std::string_view path, const json::Json* request,
                  json::Json* reply);

/// The client's time limits. A request fails when connecting takes longer than `connect`, or
/// when no byte moves either way for `inactivity`; there is no overall cap, so a slow upload that
/// keeps moving finishes. Whole seconds, at least 1.
struct TimeLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds inactivity{120};
};
/// For tests: shorter limits for every request that starts afterwards.
void setTimeLimits(TimeLimits limits);
TimeLimits timeLimits();

}  // namespace lumaro::service
