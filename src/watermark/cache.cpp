// The watermark set's cache in the settings folder and its download from the service.
#include "watermark/watermark.h"

#include "imaging/codec.h"
#include "platform/files.h"
#include "platform/json.h"
#include "service/service.h"
#include "settings/settings.h"
#include "watermark/base64.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace lumaro::watermark {
namespace {

using json::Json;

// Serialises fetchWatermark calls only. loadWMCache and setWM do not take it.
std::mutex gFetchLock;

// The members of a JSON watermark answer, images still encoded.
struct Reply {
  WMCfg cfg;
  std::string trama, stamp;
};

// Any member of the wrong type, or base64 that does not decode, spoils the whole answer.
bool readImageMember(const Json& obj, std::string_view key, std::string& out) {
  const Json* m = json::member(obj, key);
  // An absent or null member is accepted and leaves out unchanged, so that image counts as not
  // sent.
  if (!m || m->is_null()) return true;
  if (!m->is_string()) return false;
  std::optional<std::string> bytes = decodeBase64(m->get_ref<const std::string&>());
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

bool readCfg(const Json& obj, WMCfg& cfg) {
  const Json* c = json::member(obj, "cfg");
  // A missing or null cfg keeps the defaults. Inside it, pos and size are optional, but a present
  // member of the wrong type rejects the whole answer. Whether v passes is left to readInt64.
  if (!c || c->is_null()) return true;
  if (!c->is_object()) return false;
  if (const Json* pos = json::member(*c, "pos"); pos && !pos->is_null()) {
    if (!pos->is_string()) return false;
    cfg.Pos = pos->get<std::string>();
  }
  if (const Json* size = json::member(*c, "size"); size && !size->is_null()) {
    if (!size->is_number()) return false;
    cfg.Size = size->get<double>();
  }
  return json::readInt64(*c, "v", cfg.V);
}

bool parseReply(std::string_view body, Reply& out) {
  const Json v = json::parse(body);
  if (!json::isValid(v)) return false;
  // A JSON null body counts as an answer with nothing in it. fetchWatermark then drops it because
  // neither image decodes.
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return readCfg(v, out.cfg) && readImageMember(v, "trama", out.trama) &&
         readImageMember(v, "stamp", out.stamp);
}

std::filesystem::path cacheFile(const char* name) {
  const std::filesystem::path& dir = settings::settingsDir();
  // Without a settings folder the path is empty, and writeCache and deleteCache then do nothing.
  return dir.empty() ? std::filesystem::path() : dir / name;
}

void writeCache(const char* name, std::string_view bytes) {
  if (auto path = cacheFile(name); !path.empty()) platform::writeFileAtomic(path, bytes, 0644);
}

void deleteCache(const char* name) {
  if (auto path = cacheFile(name); !path.empty()) platform::removeFile(path);
}

}  // namespace

imaging::ImagePtr toPremul(const imaging::ConstImagePtr& image) {
  if (!image) return nullptr;
  const int w = image->width(), h = image->height();
  imaging::ImagePtr out = imaging::Image::make(w, h);
  for (int y = 0; y < h; ++y) {
    // Copies w*4 bytes of each source row, starting at its minY, into a fresh image whose rows
    // begin at y = 0.
    std::memcpy(out->row(y), image->row(image->rect.minY + y), static_cast<size_t>(w) * 4);
  }
  return out;
}

std::string encodeWMCfg(const WMCfg& cfg) {
  json::OrderedJson out = json::OrderedJson::object();
  out["pos"] = cfg.Pos;
  // A whole size is written without a fraction ("20", not "20.0"), as JSON writers usually do.
  if (std::trunc(cfg.Size) == cfg.Size && std::fabs(cfg.Size) < 1e15)
    out["size"] = static_cast<int64_t>(cfg.Size);
  else
    out["size"] = cfg.Size;
  out["v"] = cfg.V;
  return json::dumpSafe(out);
}

WMCfg decodeWMCfg(std::string_view text) {
  WMCfg cfg;
  const Json v = json::parse(text);
  if (!json::isValid(v)) return cfg;
  json::readString(v, "pos", cfg.Pos);
  json::readDouble(v, "size", cfg.Size);
  int64_t version = 0;
  // V changes only when v reads as an integer. Pos and Size are left to their helpers, so a
  // mismatch leaves that field at its default.
  if (json::readInt64(v, "v", version)) cfg.V = version;
  return cfg;
}

void loadWMCache() {
  auto set = std::make_shared<WMSet>();
  if (auto path = cacheFile(kTramaFile); !path.empty()) {
    // A missing or undecodable file leaves that image null. setWM stores a set with neither image
    // as none.
    if (auto bytes = platform::readFile(path)) set->Trama = imaging::decodeImg(*bytes);
  }
  if (auto path = cacheFile(kStampFile); !path.empty()) {
    if (auto bytes = platform::readFile(path)) set->Stamp = toPremul(imaging::decodeImg(*bytes));
  }
  if (auto path = cacheFile(kCfgFile); !path.empty()) {
    if (auto text = platform::readFile(path)) set->Cfg = decodeWMCfg(*text);
  }
  setWM(std::move(set));
}

void fetchWatermark() {
  std::lock_guard fetch(gFetchLock);
  Result<service::Response> r = service::apiReq("GET", "/api/uploader/wm?v=2", nullptr, "");
  // On a transport failure or any status other than 200, the current set and the cache stay as
  // they were.
  if (!r.ok() || r->status != 200) return;
  const std::string& body = r->body;

  // A non-JSON content type means a bare overlay image. It replaces the whole set, and the stamp
  // and config caches are deleted so that a later loadWMCache cannot mix older parts with it.
  if (r->contentType.find("json") == std::string::npos) {
    imaging::ImagePtr overlay = imaging::decodeImg(body);
    if (!overlay) return;
    auto set = std::make_shared<WMSet>();
    set->Trama = std::move(overlay);
    setWM(std::move(set));
    writeCache(kTramaFile, body);
    deleteCache(kStampFile);
    deleteCache(kCfgFile);
    return;
  }

  Reply reply;
  if (!parseReply(body, reply)) return;
  imaging::ImagePtr overlay = imaging::decodeImg(reply.trama);
  imaging::ImagePtr stamp = toPremul(imaging::decodeImg(reply.stamp));
  // The answer is rejected if an image that was sent fails to decode, or if neither image is
  // present. In both cases the current set stays.
  if ((!reply.trama.empty() && !overlay) || (!reply.stamp.empty() && !stamp) ||
      (!overlay && !stamp))
    return;
  auto set = std::make_shared<WMSet>();
  const bool hasTrama = overlay != nullptr, hasStamp = stamp != nullptr;
  set->Trama = std::move(overlay);
  set->Stamp = std::move(stamp);
  set->Cfg = reply.cfg;
  setWM(std::move(set));
  // The set in memory is current even when a cache write below fails.
  if (hasTrama)
    writeCache(kTramaFile, reply.trama);
  else
    deleteCache(kTramaFile);
  if (hasStamp)
    writeCache(kStampFile, reply.stamp);
  else
    deleteCache(kStampFile);
  // On every accepted JSON answer the config cache is rewritten from reply.cfg, defaults included.
  writeCache(kCfgFile, encodeWMCfg(reply.cfg));
}

}  // namespace lumaro::watermark
