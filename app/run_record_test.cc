// The run record (run.json): what a run keeps of itself reads back as
// written, and a file that is missing, damaged or changed by hand reads as
// no record instead of failing whoever looks at it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/run_record.h"
#include "ravik/shared/file_io.h"
#include "ravik/version.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::domain::SellerSpriteCollectOptions;
using shared::write_file_atomically;

// Each test gets a fresh temporary run directory. record_file is the run.json path that
// write_run_record and read_run_record use inside it.
class RunRecordTest : public testing::Test {
 protected:
  fs::path record_file() const { return temp_.path() / "run.json"; }
  test_support::TempDir temp_;
};

// Round-trips three shapes: a finished keyword run, a batch with items and counts, and a
// still-running ASIN run. Comparing record_json of both sides covers every field, including a null
// finished_at.
TEST_F(RunRecordTest, RecordsOfARunAndOfABatchReadBackAsWritten) {
  SellerSpriteCollectOptions keyword{.site = "jp", .period = "7d", .keyword = "瑜伽垫"};
  RunRecord single = finish_record(start_record("collect", keyword), OutcomeStatus::partial);
  // With empty options, keyword and asin are empty, so url takes the empty options.url and site
  // and period stay unset.
  RunRecord batch = start_record("batch", {});
  batch.items = 3;
  batch.counts = {{"completed", 2}, {"failed", 1}};
  const RunRecord running = start_record("keyword-reverse", {.asin = "B0TEST0001"});

  for (const RunRecord& record : {single, batch, running}) {
    SCOPED_TRACE(record.command);
    write_run_record(temp_.path(), record);
    const std::optional<RunRecord> read = read_run_record(temp_.path());
    ASSERT_TRUE(read.has_value());
    // Compared as JSON because RunRecord declares no equality operator.
    EXPECT_EQ(record_json(*read), record_json(record));
  }

  const Json written = record_json(single);
  EXPECT_EQ(written.at("keyword"), "瑜伽垫");
  EXPECT_EQ(written.at("site"), "jp");
  EXPECT_EQ(written.at("period"), "7d");
  EXPECT_EQ(written.at("status"), "partial");
  EXPECT_EQ(written.at("version"), version::get_version());
  // The pattern checks only the shape of the timestamp, not the time itself.
  const std::regex iso_utc_time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  EXPECT_TRUE(std::regex_match(written.at("started_at").get<std::string>(), iso_utc_time)) << written;
  EXPECT_TRUE(std::regex_match(written.at("finished_at").get<std::string>(), iso_utc_time)) << written;
  EXPECT_FALSE(written.contains("items"));

  const Json open = record_json(running);
  EXPECT_EQ(open.at("status"), "running");
  EXPECT_TRUE(open.at("finished_at").is_null());
  EXPECT_EQ(open.at("asin"), "B0TEST0001");
  EXPECT_FALSE(open.contains("keyword"));

  // An archive run is given a URL, so start_record skips site and period.
  const Json archive = record_json(start_record("archive", {.url = "https://example.test/a"}));
  EXPECT_EQ(archive.at("url"), "https://example.test/a");
  EXPECT_FALSE(archive.contains("site")) << "a page archive has no marketplace";
  EXPECT_EQ(record_json(batch).at("counts"), (Json{{"completed", 2}, {"failed", 1}}));
}

// Every case must read as nullopt rather than throw.
TEST_F(RunRecordTest, MissingDamagedOrTamperedFileIsNoRecord) {
  const std::string good = record_json(start_record("collect", {.keyword = "yoga mat"})).dump();
  struct Case {
    const char* name;
    std::string text;  // none written when empty
  };
  // "torn" keeps the first half of a valid record, like a write cut short. "counts not numbers"
  // fails on its string count, since started_at "x" is never checked for format.
  const std::vector<Case> cases = {
      {"missing", ""},
      {"not JSON", "{\"command\": \"collect\", "},
      {"torn", good.substr(0, good.size() / 2)},
      {"an array", "[1, 2]"},
      {"no command", R"({"started_at": "2026-01-01T00:00:00Z", "status": "completed"})"},
      {"command not a text", R"({"command": 7, "started_at": "2026-01-01T00:00:00Z", "status": "completed"})"},
      {"keyword not a text",
       R"({"command": "collect", "keyword": ["a"], "started_at": "2026-01-01T00:00:00Z", "status": "completed"})"},
      {"negative item count",
       R"({"command": "batch", "items": -1, "started_at": "2026-01-01T00:00:00Z", "status": "completed"})"},
      {"counts not numbers",
       R"({"command": "batch", "counts": {"completed": "2"}, "started_at": "x", "status": "completed"})"},
      {"not UTF-8", "{\"command\": \"\xff\", \"started_at\": \"x\", \"status\": \"completed\"}"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The file is cleared between cases, so each case sees only its own text.
    fs::remove(record_file());
    // An empty text writes no file, which gives the "missing" case.
    if (!test.text.empty()) write_file_atomically(record_file(), test.text);
    EXPECT_FALSE(read_run_record(temp_.path()).has_value());
  }

  fs::remove(record_file());
  // A directory sits at run.json's path, so reading it must fail and be reported as no record.
  fs::create_directory(record_file());
  EXPECT_FALSE(read_run_record(temp_.path()).has_value()) << "a directory in its place";
  fs::remove(record_file());
  // A FIFO opened for reading would block until a writer appears. The expectation is that
  // read_run_record returns at once.
  ASSERT_EQ(::mkfifo(record_file().c_str(), 0600), 0);
  EXPECT_FALSE(read_run_record(temp_.path()).has_value()) << "a FIFO in its place is not waited on";
}

// Writing into a directory that does not exist must fail with a message that names the full
// run.json path exactly.
TEST_F(RunRecordTest, RecordThatCannotBeWrittenSaysWhere) {
  const fs::path missing = temp_.path() / "gone";
  try {
    write_run_record(missing, start_record("collect", {.keyword = "yoga mat"}));
    FAIL() << "written into a directory that is not there";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "无法保存运行记录 " + (missing / "run.json").string());
  }
}

}  // namespace
}  // namespace ravik::app
