// The account settings (service base URL, token, name, e-mail) and the settings folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace lumaro::settings {

/// The service's own origin, used whenever the settings name no server.
inline constexpr std::string_view kDefaultServer = "https://lumaro.app";
inline constexpr std::string_view kFolderName = "LumaroUploader";

struct Config {
  std::string Server;
  std::string Token;  // empty: not paired
  std::string Name;
  std::string Email;
};

/// The one settings record and the lock that guards it. Readers copy the fields they need while
/// holding the lock and never hold it across a network request.
std::mutex& settingsLock();
Config& config();

/// The settings folder, fixed by `loadCfg` and unchanged afterwards.
const std::filesystem::path& settingsDir();

/// Fixes the settings folder, creates it and reads config.json. Runs once, before any other
/// thread exists.
void loadCfg();
/// Writes config.json from the record; the caller holds `settingsLock()`. Failures are ignored.
void saveCfg();

/// The exact config.json text of `c`.
std::string encodeCfg(const Config& c);
/// Fills `c` from a config.json text; members of another type or unknown keys are skipped.
void decodeCfg(std::string_view text, Config& c);

}  // namespace lumaro::settings
