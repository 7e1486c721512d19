// The upload ledger: which photo (gallery, path, size) was already uploaded, kept in
// subidas.json in the settings folder.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "upload/scan.h"

namespace lumaro::upload {

/// Ledger keys mapped to their JSON value as text; only "true" counts as uploaded. Other values
/// a hand-edited file may hold are kept and written back unchanged.
struct Ledger {
  std::map<std::string, std::string> entries;  // ordered by key bytes, the file's order

  bool uploaded(const std::string& key) const {
    auto it = entries.find(key);
    return it != entries.end() && it->second == "true";
  }
  void markUploaded(const std::string& key) { entries[key] = "true"; }
};

/// The running job's ledger and every write of its file happen under this lock.
std::mutex& ledgerLock();

std::string ledgerKey(std::string_view gallery, const FileItem& photo);

/// The ledger file's content; anything but a JSON object gives an empty ledger.
Ledger parseLedger(std::string_view text);
/// The compact JSON object, keys in byte order.
std::string encodeLedger(const Ledger& ledger);

Ledger loadDone();
void saveDone(const Ledger& ledger);

}  // namespace lumaro::upload
