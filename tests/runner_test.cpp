/*
 * Tests the upload job runner and its ledger of photos already sent. Each test calls runJobWith
 * with a gallery, title, file list, worker count, fake clock and uploader callback; it returns
 * with the job ended, and a copy of the shared job is read under jobLock. The ledger lives as
 * subidas.json in the settings directory, which the suite points at a temporary config home, and
 * is deleted before each test so every run starts empty.
 */
#include "upload/runner.h"

#include "platform/files.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "upload/job.h"
#include "upload/ledger.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

namespace lumaro::upload {
namespace {

class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so the directory outlives every test in the suite; settings load only after
    // XDG_CONFIG_HOME points at it.
    static testing::TempDir home;
    setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
    settings::loadCfg();
  }
  void SetUp() override { platform::removeFile(ledgerFile()); }
  static std::filesystem::path ledgerFile() { return settings::settingsDir() / "subidas.json"; }

  static std::vector<FileItem> photos(int n) {
    std::vector<FileItem> v;
    // Paths /fotos/100.jpg upward and sizes 1000 upward, so every file name is three digits.
    for (int i = 0; i < n; ++i) v.push_back({"/fotos/" + std::to_string(100 + i) + ".jpg", "", 1000 + i});
    return v;
  }
  static Job snapshot() {
    std::lock_guard lock(jobLock());
    return job();
  }

  testing::FakeClock clock;
};

TEST_F(RunnerTest, WorkerCountIsClampedToTwoToFour) {
  // A CPU count below two still gives two workers, and anything above four gives four.
  EXPECT_EQ(workerCount(1), 2);
  EXPECT_EQ(workerCount(2), 2);
  EXPECT_EQ(workerCount(3), 3);
  EXPECT_EQ(workerCount(16), 4);
}

TEST_F(RunnerTest, FailuresAreCountedAndTheFirstThirtyRecorded) {
  runJobWith("g1", "Carrera", photos(45), 3, clock, [](const std::stop_token&, const FileItem&) {
    return Error("el servidor respondió 500 ");
  });
  const Job j = snapshot();
  EXPECT_FALSE(j.Running);
  EXPECT_EQ(j.Total, 45);
  EXPECT_EQ(j.Failed, 45);
  EXPECT_EQ(j.Done, 0);
  // All 45 failures are counted, but only 30 messages are kept.
  ASSERT_EQ(j.Errors.size(), 30u);
  EXPECT_EQ(j.Errors[0].substr(3), ".jpg: el servidor respondió 500 ");
  // The link is the default server, then /#galeria/ and the gallery id.
  EXPECT_EQ(j.Link, std::string(settings::kDefaultServer) + "/#galeria/g1");
  EXPECT_EQ(j.Title, "Carrera");
  EXPECT_TRUE(j.Current.empty());
  EXPECT_GE(j.Finished, j.Started);
}

TEST_F(RunnerTest, ARerunSkipsWhatTheLedgerHoldsAndAnotherGalleryResendsAll) {
  std::atomic<int> calls{0};
  const Uploader ok = [&](const std::stop_token&, const FileItem&) {
    ++calls;
    return Error();
  };
  auto list = photos(12);
  // Twelve uploads first; the rerun adds a new photo and changes the first one's size, and size is
  // part of the ledger key, so just those two are sent.
  runJobWith("g1", "", list, 2, clock, ok);
  EXPECT_EQ(calls, 12);
  list.push_back({"/fotos/nueva.jpg", "", 5});
  list[0].Size += 1;  // changed since its upload
  calls = 0;
  runJobWith("g1", "", list, 2, clock, ok);
  Job j = snapshot();
  EXPECT_EQ(calls, 2);
  // Done counts skipped photos too: 11 skipped + 2 uploaded = 13.
  EXPECT_EQ(j.Done, 13);
  EXPECT_EQ(j.Skipped, 11);
  EXPECT_TRUE(j.Errors.empty());

  calls = 0;
  // The gallery id is part of the key, so g2 finds nothing and sends all 13.
  runJobWith("g2", "", list, 4, clock, ok);
  EXPECT_EQ(calls, 13);
  EXPECT_EQ(snapshot().Skipped, 0);
}

TEST_F(RunnerTest, LedgerIsSavedAtEveryTenthDoneThatFallsOnASuccess) {
  auto list = photos(25);
  Ledger pre;
  // Three photos are already in the ledger, so Done stands at 3 once they are skipped.
  for (int i = 0; i < 3; ++i) pre.markUploaded(ledgerKey("g1", list[i]));
  saveDone(pre);
  std::map<std::string, size_t> seen;  // photo -> ledger entries on disk when its upload began
  // One worker keeps list order: list[9] is the seventh upload and brings Done from 9 to 10, so
  // list[10] sees 10 entries; list[19] likewise brings Done to 20. The final write holds all 25.
  runJobWith("g1", "", list, 1, clock, [&](const std::stop_token&, const FileItem& p) {
    seen[p.Path] = loadDone().entries.size();
    return Error();
  });
  EXPECT_EQ(seen[list[9].Path], 3u);    // Done reaches 10 with this one
  EXPECT_EQ(seen[list[10].Path], 10u);
  EXPECT_EQ(seen[list[19].Path], 10u);
  EXPECT_EQ(seen[list[20].Path], 20u);
  EXPECT_EQ(loadDone().entries.size(), 25u);
}

TEST_F(RunnerTest, PauseStopsTheHandOutAndFailuresAfterItAreNotCounted) {
  std::atomic<int> handed{0};
  runJobWith("g1", "", photos(100), 2, clock, [&](const std::stop_token& ctx, const FileItem&) {
    // The twentieth call cancels the job, and its own stop token then reports the stop, so it
    // fails as cancelled; such failures are not counted, leaving the 19 earlier successes as Done
    // and in the ledger.
    if (++handed == 20) {
      std::lock_guard lock(jobLock());
      job().cancel();
    }
    return ctx.stop_requested() ? Error("context canceled") : Error();
  });
  const Job j = snapshot();
  EXPECT_FALSE(j.Running);
  EXPECT_EQ(j.Failed, 0);
  // The second worker may still be handed a few photos before the hand-out stops.
  EXPECT_LE(handed.load(), 23);
  EXPECT_EQ(j.Done, 19);
  EXPECT_EQ(loadDone().entries.size(), 19u);
  // Cancelling an ended job changes nothing.
  std::lock_guard lock(jobLock());
  job().cancel();
  EXPECT_EQ(job().Done, 19);
}

TEST_F(RunnerTest, EmptyListEndsAtOnceAndSavesTheLedger) {
  // Even with nothing to upload, the ledger is written, as an empty object.
  runJobWith("g1", "", {}, 2, clock, [](const std::stop_token&, const FileItem&) { return Error("x"); });
  const Job j = snapshot();
  EXPECT_FALSE(j.Running);
  EXPECT_EQ(j.Total, 0);
  EXPECT_EQ(*platform::readFile(ledgerFile()), "{}");
}

TEST(Ledger, FileForms) {
  struct Case {
    const char* text;
    size_t entries;
    size_t uploaded;
  } cases[] = {{"null", 0, 0},         {"[1,2]", 0, 0}, {"not json", 0, 0}, {"", 0, 0},
               {R"({"a":true,"b":false,"c":1,"d":"true"})", 4, 1}};
  for (const auto& c : cases) {
    // Any text that is not a JSON object gives an empty ledger; in an object every value is kept
    // as an entry, but only the boolean true marks a photo uploaded, not 1 or the string "true".
    const Ledger l = parseLedger(c.text);
    EXPECT_EQ(l.entries.size(), c.entries) << c.text;
    size_t n = 0;
    for (const auto& [k, v] : l.entries) n += l.uploaded(k);
    EXPECT_EQ(n, c.uploaded) << c.text;
  }
  Ledger l = parseLedger(R"({"b":false,"a":1})");
  l.markUploaded("g|C:\\Fotos\\<a>&b.jpg|12");
  l.markUploaded("Z");
  EXPECT_EQ(encodeLedger(l), R"({"Z":true,"a":1,"b":false,"g|C:\\Fotos\\\u003ca\u003e\u0026b.jpg|12":true})");
  // Whatever the writer escapes reads back the same; "\u" escapes and other values take the full parser.
  Ledger odd;
  for (const char* k : {"a\"b\\c|1", "tab\there|2", "ñandú <x> & y|3", "\x7f\x01|4"}) odd.markUploaded(k);
  // Quotes, backslashes, tabs, control bytes and non-ASCII text all survive a write and a read
  // back.
  EXPECT_EQ(parseLedger(encodeLedger(odd)).entries, odd.entries);
  EXPECT_TRUE(parseLedger(R"({"caf\u00e9|1":true})").uploaded("café|1"));
  EXPECT_EQ(encodeLedger(parseLedger("{\"x\":true}")), R"({"x":true})");
  Ledger broken;
  broken.markUploaded("bad \xff byte|1");
  // A byte that is not valid UTF-8 is written as U+FFFD.
  EXPECT_EQ(encodeLedger(broken), R"({"bad \ufffd byte|1":true})");
  // The key is gallery, path and size joined by |; the folder name in FileItem's second field is
  // not part of it.
  EXPECT_EQ(ledgerKey("g7", {"D:\\Fotos\\Largada\\a.jpg", "Largada", 2483112}),
            "g7|D:\\Fotos\\Largada\\a.jpg|2483112");
}

}  // namespace
}  // namespace lumaro::upload
