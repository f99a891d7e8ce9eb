// The batch's run directory through the built command, without a browser:
// input refused before anything starts, a resume that will not trust a
// changed job list, one reading of results.jsonl for resume and export, and
// the lock that keeps a second command out of a run directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/exit_codes.h"
#include "cli/run_dir_lock.h"
#include "ravik/shared/file_io.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using ravik::shared::read_file;
using ravik::shared::write_file_atomically;
using testing_support::TempDir;

// "瑜伽垫" as a Chinese Windows editor saves it.
constexpr std::string_view kGbkKeyword = "\xE8\xA4\xD9\xA4\xB5\xE6";

// A completed item's result, as small as the summary and the exporter take it.
std::string completed_line(std::size_t index, const std::string& keyword, const std::string& row) {
  const Json item{{"keyword", keyword}, {"site", "us"}, {"period", "30d"}, {"phrase_count", 1},
                  {"trend_limit", 0},   {"trend_tabs", "all"}};
  const Json result{{"keyword_mining", {{"data", {{"items", Json::array({Json{{"keyword", row}}})}}}}},
                    {"missing_sections", Json::array()},
                    {"errors", Json::array()}};
  return Json{{"index", index}, {"item", item}, {"status", "completed"}, {"result", result}, {"duration_s", 1}}.dump() +
         "\n";
}

std::string job_line(const std::string& keyword) {
  return Json{{"keyword", keyword}, {"site", "us"},      {"period", "30d"},
              {"phrase_count", 1},  {"trend_limit", 0}, {"trend_tabs", "all"}}
             .dump() +
         "\n";
}

class BatchCommandTest : public testing::Test {
 protected:
  ProcessResult ravik(const std::vector<std::string>& args) {
    // A closed port: a command that got past its checks would fail there,
    // never reach a site elsewhere.
    return testing_support::run_ravik(args, temp_.path() / "config", temp_.path(),
                                      {{"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}});
  }

  // A run directory whose three items all completed.
  fs::path finished_run() {
    const fs::path run = temp_.path() / "run";
    fs::create_directories(run);
    write_file_atomically(run / "jobs.jsonl", job_line("yoga mat") + job_line("foam roller") + job_line("cork"));
    write_file_atomically(run / "results.jsonl", completed_line(1, "yoga mat", "yoga mat thick") +
                                                     completed_line(2, "foam roller", "foam roller 18") +
                                                     completed_line(3, "cork", "cork block"));
    return run;
  }

  TempDir temp_;
};

TEST_F(BatchCommandTest, ARunDirectoryInUseIsRefusedBeforeABrowserStarts) {
  const fs::path run = finished_run();
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n");
  const RunDirLock held(run);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"resume", {"seller-sprite", "batch", "--resume", run.string()}},
      {"single command", {"seller-sprite", "collect", "--keyword", "yoga mat", "--run-dir", run.string()}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ProcessResult refused = ravik(test.args);
    EXPECT_EQ(refused.exit_code, kExitError) << refused.err;
    EXPECT_NE(refused.err.find("运行目录 " + run.string() + " 正被另一个 ravik 命令使用"), std::string::npos)
        << refused.err;
  }
  const fs::path fresh = temp_.path() / "fresh";
  fs::create_directories(fresh);
  const RunDirLock fresh_held(fresh);
  const ProcessResult refused = ravik({"seller-sprite", "batch", "--keywords-file", keywords.string(), "--run-dir", fresh.string()});
  EXPECT_EQ(refused.exit_code, kExitError) << refused.err;
  EXPECT_FALSE(fs::exists(fresh / "jobs.jsonl"));
  EXPECT_THROW(RunDirLock{fresh}, RunDirBusy);
}

}  // namespace
}  // namespace ravik::cli
