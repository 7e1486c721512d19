// The app's process-wide state pointed at a temporary settings folder and a stand-in service,
// with fake browser and folder-chooser programs first on PATH.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "devservice.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "upload/job.h"
#include "watermark/watermark.h"

namespace lumaro::testing {

class AppEnv {
 public:
  AppEnv() {
    setenv("XDG_CONFIG_HOME", (home_.path() / "cfg").c_str(), 1);
    const std::string bin = (home_.path() / "bin").string();
    std::filesystem::create_directories(bin);
    // xdg-open records each URL it is asked to open.
    script("xdg-open", "#!/bin/sh\necho \"$1\" >> " + opened().string() + "\n");
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    settings::loadCfg();
    service.start();
    std::lock_guard lock(settings::settingsLock());
    settings::config() = settings::Config{service.baseUrl(), "", "", ""};
  }
  ~AppEnv() { service.stop(); }

  /// Puts an executable script named `name` first on PATH.
  void script(const std::string& name, const std::string& text) const {
    const auto p = home_.path() / "bin" / name;
    std::ofstream(p) << text;
    chmod(p.c_str(), 0755);
  }
  std::filesystem::path opened() const { return home_.path() / "opened.txt"; }
  const TempDir& home() const { return home_; }

  settings::Config config() const {
    std::lock_guard lock(settings::settingsLock());
    return settings::config();
  }
  void setToken(const std::string& token, const std::string& name = "", const std::string& email = "") {
    std::lock_guard lock(settings::settingsLock());
    settings::config().Token = token;
    settings::config().Name = name;
    settings::config().Email = email;
  }

  devservice::DevService service;

 private:
  TempDir home_;
};

}  // namespace lumaro::testing
