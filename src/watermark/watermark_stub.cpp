// Placeholder until the watermark store lands: no set is ever held.
#include "watermark/watermark.h"

namespace lumaro::watermark {
WMSetPtr getWM() { return nullptr; }
void setWM(WMSetPtr) {}
void loadWMCache() {}
void fetchWatermark() {}
}  // namespace lumaro::watermark
