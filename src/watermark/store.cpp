// The current watermark set: one reference behind a reader/writer lock.
#include "watermark/watermark.h"

#include <mutex>
#include <shared_mutex>

namespace lumaro::watermark {
namespace {

std::shared_mutex gLock;
WMSetPtr gSet;

}  // namespace

WMSetPtr getWM() {
  std::shared_lock lock(gLock);
  return gSet;
}

void setWM(WMSetPtr set) {
  if (set && !set->Trama && !set->Stamp) set = nullptr;
  std::unique_lock lock(gLock);
  gSet = std::move(set);
}

}  // namespace lumaro::watermark
