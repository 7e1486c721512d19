/*
 * Tests the settings store. encodeCfg and decodeCfg turn a Config of server, token, name and email
 * into JSON text and back. loadCfg and saveCfg hold that Config in process-wide state, read
 * through config(), and in config.json below settingsDir(). The first two tests cover the pure
 * conversions; the last redirects XDG_CONFIG_HOME to a fresh folder and walks the load, save and
 * re-read path.
 */
#include "settings/settings.h"

#include "platform/files.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace lumaro::settings {
namespace {

TEST(Settings, EncodeHasTheExactLayout) {
  const Config c{"https://x.test", "tok<&>", "Ana", "ana@x.test"};
  // One-space indent, keys in the fixed order server, token, name, email, no trailing newline, and
  // <, & and > escaped.
  EXPECT_EQ(encodeCfg(c),
            "{\n \"server\": \"https://x.test\",\n \"token\": \"tok\\u003c\\u0026\\u003e\",\n"
            " \"name\": \"Ana\",\n \"email\": \"ana@x.test\"\n}");
  EXPECT_EQ(encodeCfg(Config{}),
            "{\n \"server\": \"\",\n \"token\": \"\",\n \"name\": \"\",\n \"email\": \"\"\n}");
}

TEST(Settings, DecodeTable) {
  struct Case {
    const char* text;
    Config want;
  } cases[] = {
      {R"({"server":"s","token":"t","name":"n","email":"e"})", {"s", "t", "n", "e"}},
      {R"({"Token":"t","EMAIL":"e","other":1})", {"", "t", "", "e"}},
      {R"({"token":7,"name":"n","email":null})", {"", "", "n", ""}},
      {"not json", {}},
      {"[1,2]", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Config got;
    decodeCfg(c.text, got);
    EXPECT_EQ(got.Server, c.want.Server) << c.text;
    EXPECT_EQ(got.Token, c.want.Token) << c.text;
    EXPECT_EQ(got.Name, c.want.Name) << c.text;
    EXPECT_EQ(got.Email, c.want.Email) << c.text;
  }
}

// loadCfg keeps process-wide state, so one test walks through the whole life of the store.
TEST(Settings, LoadDefaultsSaveAndReload) {
  char tmpl[] = "/tmp/lumaro-settings-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  // settingsDir follows XDG_CONFIG_HOME, so this points the store into the temporary folder.
  setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);

  {
    // A file that only names an empty server: the default fills it in memory only.
    std::filesystem::create_directories(root / "cfg" / "LumaroUploader");
    std::ofstream(root / "cfg" / "LumaroUploader" / "config.json") << R"({"server":"","token":"old"})";
  }
  loadCfg();
  EXPECT_EQ(settingsDir(), root / "cfg" / "LumaroUploader");
  // The empty server is replaced by kDefaultServer in memory only; the next check shows the file
  // is not rewritten.
  EXPECT_EQ(config().Server, kDefaultServer);
  EXPECT_EQ(config().Token, "old");
  EXPECT_EQ(*platform::readFile(settingsDir() / "config.json"), R"({"server":"","token":"old"})");

  config() = Config{"https://x.test", "tok", "Ana", "ana@x.test"};
  saveCfg();
  struct stat st {};
  ASSERT_EQ(stat((settingsDir() / "config.json").c_str(), &st), 0);
  // Owner read and write only, since the file holds the token.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The save leaves no .tmp file behind.
  EXPECT_FALSE(std::filesystem::exists(settingsDir() / "config.json.tmp"));
  Config back;
  decodeCfg(*platform::readFile(settingsDir() / "config.json"), back);
  EXPECT_EQ(back.Token, "tok");
  EXPECT_EQ(back.Email, "ana@x.test");

  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace lumaro::settings
