// The upload ledger.
#include "upload/ledger.h"

#include "platform/files.h"
#include "platform/json.h"
#include "settings/settings.h"

namespace lumaro::upload {

std::mutex& ledgerLock() {
  static std::mutex mu;
  return mu;
}

std::string ledgerKey(std::string_view gallery, const FileItem& photo) {
  std::string key;
  key.reserve(gallery.size() + photo.Path.size() + 24);
  key.append(gallery).append("|").append(photo.Path).append("|").append(std::to_string(photo.Size));
  return key;
}

Ledger parseLedger(std::string_view text) {
  Ledger ledger;
  const json::Json v = json::parse(text);
  if (!json::isValid(v) || !v.is_object()) return ledger;
  for (auto it = v.begin(); it != v.end(); ++it) {
    ledger.entries.emplace_hint(ledger.entries.end(), it.key(),
                                it.value().is_boolean() && it.value().get<bool>()
                                    ? std::string("true")
                                    : json::dumpSafe(it.value()));
  }
  return ledger;
}

std::string encodeLedger(const Ledger& ledger) {
  std::string out;
  size_t size = 2;
  for (const auto& [k, v] : ledger.entries) size += k.size() + v.size() + 4;
  out.reserve(size + size / 16);
  out += '{';
  bool first = true;
  for (const auto& [k, v] : ledger.entries) {
    if (!first) out += ',';
    first = false;
    out += json::dumpSafe(json::Json(k));
    out += ':';
    out += v;
  }
  out += '}';
  return out;
}

Ledger loadDone() {
  auto text = platform::readFile(settings::settingsDir() / "subidas.json");
  return text ? parseLedger(*text) : Ledger{};
}

void saveDone(const Ledger& ledger) {
  platform::writeFileAtomic(settings::settingsDir() / "subidas.json", encodeLedger(ledger), 0644);
}

}  // namespace lumaro::upload
