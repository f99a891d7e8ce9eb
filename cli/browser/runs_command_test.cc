// `ravik seller-sprite runs` through the built command, over a runs folder
// of run directories written by the test (no browser): newest first, the
// records per table, a batch's items, the folders it can and cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/terminal/exit_codes.h"
#include "ravik/shared/file_io.h"
#include "tests/support/cli_test_support.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using shared::write_file_atomically;
using testing_support::ProcessResult;
using testing_support::run_ravik;
using testing_support::stdout_json;
using testing_support::TempDir;

// A minimal run.json record; "finished_at" equals "started_at" unless a test overrides it.
Json record(const std::string& command, const std::string& started, const std::string& status) {
  return {{"command", command},
          {"started_at", started},
          {"finished_at", started},
          {"version", "0.1.0"},
          {"status", status}};
}

// A result with `rows` keyword_mining items and exactly one frequency item, so mining_result(3) is
// listed as records {"keyword_mining": 3, "frequency": 1}.
Json mining_result(int rows) {
  Json items = Json::array();
  for (int row = 0; row < rows; ++row) items.push_back({{"keyword", "k" + std::to_string(row)}});
  return {{"keyword_mining", {{"data", {{"items", items}}}}},
          {"frequency", {{"data", {{"items", {{{"word", "mat"}}}}}}}},
          {"missing_sections", Json::array()}};
}

class RunsTest : public testing::Test {
 protected:
  fs::path runs() const { return temp_.path() / "runs"; }

  // A run directory `name` in the runs folder holding `files` (name, text).
  void run_dir(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(runs() / name);
    for (const auto& [file, text] : files) write_file_atomically(runs() / name / file, text);
  }

  // Prepends the subcommand path and passes temp_ as the working directory, so the default ./runs
  // resolves to runs().
  ProcessResult ravik(std::vector<std::string> args) {
    args.insert(args.begin(), {"seller-sprite", "runs"});
    return run_ravik(args, temp_.path() / "config", temp_.path());
  }

  TempDir temp_;
};

TEST_F(RunsTest, RunsAreListedNewestFirstWithTheirRecordsPerTable) {
  // The started_at times make the expected newest-first order frequency, keyword-reverse, batch,
  // collect, from 12-04 down to 12-01.
  Json collect = record("collect", "2026-12-01T08:00:00Z", "completed");
  collect["keyword"] = "瑜伽垫";
  collect["site"] = "us";
  run_dir("20261201-080000-aaaaaa", {{"run.json", collect.dump()}, {"result.json", mining_result(3).dump()}});
  Json reverse = record("keyword-reverse", "2026-12-03T08:00:00Z", "blocked");
  reverse["asin"] = "B0TEST0001";
  // No result file here, so its records must come out as an empty object.
  run_dir("20261203-080000-bbbbbb", {{"run.json", reverse.dump()}});
  Json batch = record("batch", "2026-12-02T08:00:00Z", "partial");
  batch["items"] = 3;
  batch["counts"] = {{"completed", 2}, {"failed", 1}};
  run_dir("20261202-080000-cccccc", {{"run.json", batch.dump()}, {"results.jsonl", ""}});
  // Killed while it ran: its record still says so.
  Json killed = record("frequency", "2026-12-04T08:00:00Z", "running");
  killed["finished_at"] = nullptr;
  run_dir("20261204-080000-dddddd", {{"run.json", killed.dump()}});

  // Standard output is not a terminal here: JSON, as with --json.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--json", "--runs-dir", runs().string()}}) {
    SCOPED_TRACE(args.size());
    const ProcessResult listed = ravik(args);
    ASSERT_EQ(listed.exit_code, kExitCompleted) << listed.err;
    EXPECT_EQ(listed.err, "");
    const Json list = stdout_json(listed);
    ASSERT_EQ(list.size(), 4u) << list;
    std::vector<std::string> order;
    for (const Json& run : list) order.push_back(run.at("command"));
    EXPECT_EQ(order, (std::vector<std::string>{"frequency", "keyword-reverse", "batch", "collect"}));
    EXPECT_EQ(list[0].at("status"), "running");
    EXPECT_EQ(list[1].at("asin"), "B0TEST0001");
    EXPECT_EQ(list[1].at("records"), Json::object());
    EXPECT_EQ(list[2].at("items"), 3);
    EXPECT_EQ(list[2].at("counts"), (Json{{"completed", 2}, {"failed", 1}}));
    EXPECT_EQ(list[3].at("keyword"), "瑜伽垫");
    EXPECT_EQ(list[3].at("records"), (Json{{"keyword_mining", 3}, {"frequency", 1}}));
    EXPECT_EQ(fs::path(list[3].at("folder").get<std::string>()).filename(), "20261201-080000-aaaaaa");
  }
}

// Without a usable run.json, a folder holding result.json or results.jsonl is still listed with
// recorded false. One holding neither ("notes", "empty") is skipped and counted, which gives 2.
// The stray file beside the folders is neither listed nor counted.
TEST_F(RunsTest, FoldersWithoutARecordAreListedFromTheirResultOrSkippedAndCounted) {
  // Made by an older version: a result and no record.
  run_dir("old-single", {{"result.json", mining_result(2).dump()}});
  // Its record damaged by hand: listed from the result all the same.
  run_dir("damaged", {{"run.json", "{\"command\": "}, {"result.json", mining_result(1).dump()}});
  const std::string line =
      R"({"index": 1, "item": {"keyword": "mat"}, "status": "completed", "result": {}, "duration_s": 1})";
  run_dir("old-batch", {{"results.jsonl", line + "\n"}});
  run_dir("notes", {{"notes.txt", "not a run"}});
  run_dir("empty", {});
  write_file_atomically(runs() / "stray.txt", "a file beside the runs");

  const ProcessResult listed = ravik({"--runs-dir", runs().string()});
  ASSERT_EQ(listed.exit_code, kExitCompleted) << listed.err;
  EXPECT_EQ(listed.err, "已跳过 2 个既没有运行记录（run.json）也没有结果的目录\n");
  const Json list = stdout_json(listed);
  ASSERT_EQ(list.size(), 3u) << list;
  for (const Json& run : list) {
    SCOPED_TRACE(run.dump());
    EXPECT_EQ(run.at("recorded"), false);
    EXPECT_TRUE(run.at("started_at").is_string()) << "the result file's time stands in";
    const std::string folder = fs::path(run.at("folder").get<std::string>()).filename().string();
    if (folder == "old-batch") {
      EXPECT_EQ(run.at("command"), "batch");
      // The counts come from the single results.jsonl line, whose status is "completed".
      EXPECT_EQ(run.at("counts"), (Json{{"completed", 1}}));
    } else {
      // No record means no command; the single-run result is listed as completed.
      EXPECT_TRUE(run.at("command").is_null());
      EXPECT_EQ(run.at("status"), "completed");
      EXPECT_EQ(run.at("records").at("keyword_mining"), folder == "damaged" ? 1 : 2);
    }
  }
}

// A missing folder gives an error exit and an error message, and nothing on standard output.
TEST_F(RunsTest, MissingRunsFolderIsAnError) {
  const ProcessResult listed = ravik({"--runs-dir", (temp_.path() / "nowhere").string()});
  EXPECT_EQ(listed.exit_code, kExitError);
  EXPECT_NE(listed.err.find("nowhere 不存在或不是目录"), std::string::npos) << listed.err;
  EXPECT_EQ(listed.out, "");
}

}  // namespace
}  // namespace ravik::cli
