// The one job progress record, its lock, and its JSON form for the state reply.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/json.h"

namespace lumaro::upload {

inline constexpr size_t kMaxErrorLines = 30;

struct Job {
  bool Running = false;
  int64_t Total = 0;
  int64_t Done = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  std::string Current;
  std::string Gallery;
  std::string Title;
  std::string Link;
  std::vector<std::string> Errors;
  int64_t Started = 0;
  int64_t Finished = 0;
  int64_t Bytes = 0;
  /// Cancels the job's context; kept after the job ends. Must not take the job lock.
  std::function<void()> cancel;
  /// A start request has claimed the record and is still preparing its job; not sent to the page.
  bool Starting = false;
};

/// The process-wide record and its lock; every read and write of any field holds the lock.
std::mutex& jobLock();
Job& job();

/// The record's JSON form: its thirteen members in field order, "errors" null when empty.
json::OrderedJson jobJSON(const Job& j);

}  // namespace lumaro::upload
