// Placeholder until the watermark cache and download land.
#include "watermark/watermark.h"

namespace lumaro::watermark {
void loadWMCache() {}
void fetchWatermark() {}
}  // namespace lumaro::watermark
