// The settings store: config.json in the per-user settings folder.
#include "settings/settings.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/platform.h"

#include <system_error>

namespace lumaro::settings {
namespace {

// Empty until loadCfg sets it, so settingsDir() returns an empty path when called before loadCfg.
std::filesystem::path gDir;

// Gives the JSON string literal of `s`, quotes and escapes included, so any byte in a setting
// becomes a valid value in encodeCfg's text.
std::string quoted(const std::string& s) { return json::dumpSafe(json::Json(s)); }

}  // namespace

std::mutex& settingsLock() {
  static std::mutex mu;
  return mu;
}

Config& config() {
  static Config c;
  return c;
}

const std::filesystem::path& settingsDir() { return gDir; }

// Keys always come in the order server, token, name, email, one per line; decodeCfg reads back the
// same four keys.
std::string encodeCfg(const Config& c) {
  return "{\n \"server\": " + quoted(c.Server) + ",\n \"token\": " + quoted(c.Token) +
         ",\n \"name\": " + quoted(c.Name) + ",\n \"email\": " + quoted(c.Email) + "\n}";
}

// Text that does not parse leaves `c` as it was, and a missing key keeps that field's current
// value.
void decodeCfg(std::string_view text, Config& c) {
  const json::Json v = json::parse(text);
  if (!json::isValid(v)) return;
  json::readString(v, "server", c.Server);
  json::readString(v, "token", c.Token);
  json::readString(v, "name", c.Name);
  json::readString(v, "email", c.Email);
}

void loadCfg() {
  gDir = platform::userConfigDir() / kFolderName;
  std::error_code ec;
  // The error_code overload keeps a folder that already exists, or cannot be made, from throwing;
  // a failure shows up later when the file is read or written.
  std::filesystem::create_directories(gDir, ec);
  Config& c = config();
  if (auto text = platform::readFile(gDir / "config.json")) decodeCfg(*text, c);
  // Runs after the file is read, so a server that is absent or "" also falls back to
  // kDefaultServer.
  if (c.Server.empty()) c.Server = kDefaultServer;
}

// Mode 0600 keeps the file to its owner, since it holds the token.
void saveCfg() { platform::writeFileAtomic(gDir / "config.json", encodeCfg(config()), 0600); }

}  // namespace lumaro::settings
