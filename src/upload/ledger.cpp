// The upload ledger.
#include "upload/ledger.h"

#include "platform/files.h"
#include "platform/json.h"
#include "settings/settings.h"

namespace lumaro::upload {

// A function-local static, so the mutex exists on its first use from any thread.
std::mutex& ledgerLock() {
  static std::mutex mu;
  return mu;
}

// The key has the form gallery|path|size: gallery "g1", path "/a/b.jpg" and size 2048 give
// "g1|/a/b.jpg|2048". A file whose size changes gets a new key and is uploaded again.
std::string ledgerKey(std::string_view gallery, const FileItem& photo) {
  std::string key;
  key.reserve(gallery.size() + photo.Path.size() + 24);
  key.append(gallery).append("|").append(photo.Path).append("|").append(std::to_string(photo.Size));
  return key;
}

namespace {

// The ledger as this program writes it: one flat object whose values are all true, most often
// with plain keys. Reads it in one pass; gives up (false) on anything else, for the full parser.
class FastReader {
 public:
  explicit FastReader(std::string_view t) : t_(t) {}

  // Accepts only {"key":true,...} with optional whitespace. Any other value, missing comma or
  // trailing text returns false, and parseLedger then uses the full parser.
  bool read(Ledger& ledger) {
    skipSpace();
    if (!eat('{')) return false;
    skipSpace();
    if (eat('}')) return atEnd();
    std::string key;
    for (;;) {
      skipSpace();
      if (!readString(key)) return false;
      skipSpace();
      if (!eat(':')) return false;
      skipSpace();
      // Must be exactly the four bytes "true"; false, a number or a string fails here.
      if (t_.compare(i_, 4, "true") != 0) return false;
      i_ += 4;
      // Keys written by encodeLedger arrive in byte order, so the end() hint makes each insert
      // cheap. On a duplicate key the later entry wins.
      ledger.entries.insert_or_assign(ledger.entries.end(), key, std::string("true"));
      skipSpace();
      if (eat('}')) return atEnd();
      if (!eat(',')) return false;
    }
  }

 private:
  bool eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skipSpace() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }
  bool atEnd() {
    skipSpace();
    return i_ == t_.size();
  }
  // Plain strings and the escapes this program writes; \u escapes go to the full parser.
  bool readString(std::string& out) {
    out.clear();
    if (!eat('"')) return false;
    for (;;) {
      // Everything up to the next quote or backslash is copied in one append, after a check for
      // raw control bytes below 0x20, which JSON forbids inside strings.
      const size_t stop = t_.find_first_of("\"\\", i_);
      if (stop == std::string_view::npos) return false;
      for (size_t k = i_; k < stop; ++k)
        if (static_cast<unsigned char>(t_[k]) < 0x20) return false;
      out.append(t_.substr(i_, stop - i_));
      i_ = stop + 1;
      // Otherwise `stop` is a backslash and i_ now points at the escape letter.
      if (t_[stop] == '"') return true;
      if (i_ >= t_.size()) return false;
      switch (t_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: return false;
      }
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

Ledger parseLedger(std::string_view text) {
  Ledger ledger;
  if (FastReader(text).read(ledger)) return ledger;
  // A failed fast read may already have inserted some entries, so they are dropped before the full
  // parse.
  ledger.entries.clear();
  const json::Json v = json::parse(text);
  if (!json::isValid(v) || !v.is_object()) return ledger;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // A true value is stored as "true". Any other value keeps its dumpSafe text, so it is written
    // back unchanged and never counts as uploaded.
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
  // Adds four bytes for each entry: two quotes, the colon and the comma. The extra eighth reserved
  // below leaves room for escapes in keys.
  for (const auto& [k, v] : ledger.entries) size += k.size() + v.size() + 4;
  out.reserve(size + size / 8);
  out += '{';
  for (const auto& [k, v] : ledger.entries) {
    // Once '{' is written, out.size() is above 1 only after the first entry, so each entry but the
    // first is preceded by a comma.
    if (out.size() > 1) out += ',';
    json::appendQuoted(out, k);
    out += ':';
    // The value is already JSON text, so it is written raw.
    out += v;
  }
  out += '}';
  return out;
}

Ledger loadDone() {
  auto text = platform::readFile(settings::settingsDir() / "subidas.json");
  // A missing or unreadable file gives an empty ledger, and then every photo counts as not yet
  // uploaded.
  return text ? parseLedger(*text) : Ledger{};
}

void saveDone(const Ledger& ledger) {
  platform::writeFileAtomic(settings::settingsDir() / "subidas.json", encodeLedger(ledger), 0644);
}

}  // namespace lumaro::upload
