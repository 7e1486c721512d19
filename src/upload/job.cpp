// The job record.
#include "upload/job.h"

namespace lumaro::upload {

std::mutex& jobLock() {
  static std::mutex mu;
  return mu;
}

Job& job() {
  static Job j;
  return j;
}

// `cancel` and `Starting` are left out, so the page never sees them.
json::OrderedJson jobJSON(const Job& j) {
  json::OrderedJson o = json::OrderedJson::object();
  o["running"] = j.Running;
  o["total"] = j.Total;
  o["done"] = j.Done;
  o["failed"] = j.Failed;
  o["skipped"] = j.Skipped;
  o["current"] = j.Current;
  o["gallery"] = j.Gallery;
  o["title"] = j.Title;
  o["link"] = j.Link;
  // An empty list is sent as null rather than [].
  o["errors"] = j.Errors.empty() ? json::OrderedJson(nullptr) : json::OrderedJson(j.Errors);
  o["started"] = j.Started;
  o["finished"] = j.Finished;
  o["bytes"] = j.Bytes;
  return o;
}

}  // namespace lumaro::upload
