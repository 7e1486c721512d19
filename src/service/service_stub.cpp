// Placeholder until the service client lands: every request fails.
#include "service/service.h"

namespace lumaro::service {
Result<Response> apiReq(std::string_view, std::string_view, const std::string*, std::string_view) {
  return Error("no disponible");
}
ApiStatus apiJSON(std::string_view, std::string_view, const json::Json*, json::Json*) {
  return {0, Error("no disponible")};
}
}  // namespace lumaro::service
