// The batch's run directory through the built command, without a browser:
// input refused before anything starts, a resume that will not trust a
// changed job list, one reading of results.jsonl for resume and export, the
// lock that keeps a second command out of a run directory, a used run
// directory refused and the folders of a failed start taken back, and the
// end of a batch told on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_dir_lock.h"
#include "cli/terminal/exit_codes.h"
#include "ravik/shared/file_io.h"
#include "tests/support/cli_test_support.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using app::RunDirBusy;
using app::RunDirLock;
using process::ProcessRequest;
using process::ProcessResult;
using ravik::shared::read_file;
using ravik::shared::write_file_atomically;
using testing_support::TempDir;

// "瑜伽垫" as a Chinese Windows editor saves it.
constexpr std::string_view kGbkKeyword = "\xE8\xA4\xD9\xA4\xB5\xE6";

// The job record that a batch keeps for `keyword` with the default options.
Json job_of(const std::string& keyword) {
  // Tests compare jobs.jsonl records with this object, sometimes after overriding fields, so each
  // key and value must match what a batch writes when neither flags nor config set them.
  return Json{{"keyword", keyword}, {"site", "us"},     {"period", "30d"},
              {"phrase_count", 1},  {"trend_limit", 0}, {"trend_tabs", "all"}};
}

// Job files are built by joining these lines, so a job's position in the joined text is its
// 1-based item index.
std::string job_line(const std::string& keyword) { return job_of(keyword).dump() + "\n"; }

// A completed item's line, its result as small as the summary and the
// exporter take it: one keyword-mining row.
std::string completed_line(std::size_t index, const std::string& keyword, const std::string& row) {
  // keyword_mining.data.items holds a single object, whose keyword becomes the single CSV row for
  // this item. missing_sections and errors are empty arrays.
  const Json result{{"keyword_mining", {{"data", {{"items", Json::array({Json{{"keyword", row}}})}}}}},
                    {"missing_sections", Json::array()},
                    {"errors", Json::array()}};
  // index is 1-based and must name the job at that position in jobs.jsonl. A resume checks the
  // line's item against that job, as ResumeRefusesAJobListChangedAfterItsItemsRan shows.
  const Json line{
      {"index", index}, {"item", job_of(keyword)}, {"status", "completed"}, {"result", result}, {"duration_s", 1}};
  return line.dump() + "\n";
}

// Each test gets its own TempDir. Its config subfolder is the config directory, and the TempDir
// itself is where the command runs, so a default ./runs folder or a relative --run-dir lands
// inside it.
class BatchCommandTest : public testing::Test {
 protected:
  ProcessResult ravik(const std::vector<std::string>& args) {
    // A closed port: a command that got past its checks would fail there,
    // never reach a site elsewhere.
    return testing_support::run_ravik(args, temp_.path() / "config", temp_.path(),
                                      {{"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}});
  }

  // The same with standard output on a terminal.
  ProcessResult ravik_on_terminal(const std::vector<std::string>& args) {
    // This uses the same config directory, working directory and origin as ravik(). Only the
    // standard output target differs.
    ProcessRequest request = testing_support::ravik_request(args, temp_.path() / "config", temp_.path(),
                                                            {{"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}});
    // With standard output on a terminal, the batch prints its table there instead of JSON unless
    // --json is given.
    request.stdout_target = process::OutputTarget::terminal;
    return process::run_process(request);
  }

  // A run directory whose three items all completed.
  fs::path finished_run() {
    // Every call rewrites the same three files, so a loop can restore a clean run before each
    // case.
    const fs::path run = temp_.path() / "run";
    fs::create_directories(run);
    // All three jobs have completed lines. A resume then has nothing left to run and reports the
    // batch as it stands without starting a browser.
    write_file_atomically(run / "jobs.jsonl", job_line("yoga mat") + job_line("foam roller") + job_line("cork"));
    write_file_atomically(run / "results.jsonl", completed_line(1, "yoga mat", "yoga mat thick") +
                                                     completed_line(2, "foam roller", "foam roller 18") +
                                                     completed_line(3, "cork", "cork block"));
    return run;
  }

  TempDir temp_;
};

TEST_F(BatchCommandTest, TextThatIsNotUtf8IsRefusedBeforeAnythingStarts) {
  const std::string gbk(kGbkKeyword);
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n" + gbk + "\n");
  const fs::path jobs = temp_.path() / "jobs.jsonl";
  write_file_atomically(jobs, "{\"keyword\": \"cork\"}\n\n{\"keyword\": \"" + gbk + "\"}\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In the --asin case the value is "B0" followed by the GBK bytes. The first invalid byte is
  // therefore the 3rd, which the message reports.
  const std::vector<Case> cases = {
      {{"seller-sprite", "batch", "--keywords-file", keywords.string()},
       "关键词文件 " + keywords.string() + " 第 2 行：不是有效的 UTF-8 文本（第 1 个字节起），可能是 GBK"},
      {{"seller-sprite", "batch", "--jobs", jobs.string()},
       "任务文件 " + jobs.string() + " 第 3 行：不是有效的 UTF-8 文本"},
      {{"seller-sprite", "collect", "--keyword", gbk}, "命令行参数 --keyword 的值不是有效的 UTF-8 文本"},
      {{"seller-sprite", "keyword-reverse", "--asin=B0" + gbk},
       "命令行参数 --asin 的值不是有效的 UTF-8 文本（第 3 个字节起）"},
      {{"seller-sprite", "archive", "--url", "https://x/" + gbk}, "命令行参数 --url 的值"},
      {{"seller-sprite", "collect", "--keyword", "yoga mat", "--run-dir", gbk}, "命令行参数 --run-dir 的值"},
      {{"seller-sprite", "export", gbk}, "第 3 个命令行参数不是有效的 UTF-8 文本"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.args.back());
    const ProcessResult run = ravik(test.args);
    // Every case is a usage error whose message also mentions GBK.
    EXPECT_EQ(run.exit_code, kExitUsage) << run.err;
    EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("GBK"), std::string::npos) << run.err;
    // A refused value must leave no ./runs folder and, for the --run-dir case, no folder named by
    // the raw bytes.
    EXPECT_FALSE(fs::exists(temp_.path() / "runs"));
    EXPECT_FALSE(fs::exists(temp_.path() / gbk));
  }
}

TEST_F(BatchCommandTest, KeywordsThatShowNothingOrSpanLinesAreRefused) {
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n\xE2\x80\x8B\xE2\x80\x8C\n");
  const fs::path jobs = temp_.path() / "jobs.jsonl";
  // The JSON escape \n becomes a real newline once parsed, so the keyword spans two lines and is
  // refused as holding a control character.
  write_file_atomically(jobs, "{\"keyword\": \"yoga mat\\nfoam roller\"}\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"seller-sprite", "batch", "--keywords-file", keywords.string()},
       "第 2 行：keyword 不能只含零宽空格等不可见字符"},
      {{"seller-sprite", "batch", "--jobs", jobs.string()}, "第 1 行：keyword 不能含有换行、制表符等控制字符"},
      {{"seller-sprite", "collect", "--keyword", "\xE2\x80\x8B"}, "不能只含零宽空格等不可见字符"},
      {{"seller-sprite", "collect", "--keyword", "yoga\tmat"}, "不能含有换行、制表符等控制字符"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.args.back());
    const ProcessResult run = ravik(test.args);
    EXPECT_EQ(run.exit_code, kExitUsage) << run.err;
    EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp_.path() / "runs"));
  }
}

// A changed job list is an error, not a usage error. It prints nothing on standard output.
TEST_F(BatchCommandTest, ResumeRefusesAJobListChangedAfterItsItemsRan) {
  struct Case {
    const char* name;
    std::string jobs;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"first job removed", job_line("foam roller") + job_line("cork"),
       "results.jsonl 第 1 行记录的第 1 项（yoga mat）与 jobs.jsonl 中的第 1 项（foam roller）不同"},
      {"a job renamed", job_line("yoga mat") + job_line("foam rollers") + job_line("cork"),
       "results.jsonl 第 2 行记录的第 2 项（foam roller）与 jobs.jsonl 中的第 2 项（foam rollers）不同"},
      {"last job removed", job_line("yoga mat") + job_line("foam roller"),
       "results.jsonl 第 3 行记录的第 3 项（cork）在 jobs.jsonl 中不存在"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // finished_run restores jobs.jsonl before each case overwrites it.
    const fs::path run = finished_run();
    write_file_atomically(run / "jobs.jsonl", test.jobs);
    const ProcessResult resumed = ravik({"seller-sprite", "batch", "--resume", run.string()});
    EXPECT_EQ(resumed.exit_code, kExitError) << resumed.err;
    EXPECT_NE(resumed.err.find(test.message), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find("任务列表在批量开始后被改动过"), std::string::npos) << resumed.err;
    EXPECT_EQ(resumed.out, "");
  }
}

TEST_F(BatchCommandTest, ResumeAndExportReadResultsByTheSameRules) {
  const fs::path run = finished_run();
  // Lines a damaged or hand-edited file may hold, and item 2 run again.
  std::string lines = read_file(run / "results.jsonl");
  // The finished run has three lines, so the appended lines are 4 to 8, as the notices number
  // them.
  lines += "not json at all\n";
  lines += R"({"index": 1, "item": {"keyword": ")" + std::string(kGbkKeyword) +
           R"("}, "status": "completed", "result": {}})"
           "\n";
  // index is a JSON string here, not a number, so the line is skipped.
  lines += R"({"index": "2", "item": {"keyword": "foam roller"}, "status": "completed", "result": {}})"
           "\n";
  lines += R"({"index": 3, "item": {"keyword": "cork"}, "status": "completed", "result": [1]})"
           "\n";
  lines += completed_line(2, "foam roller", "foam roller 24");
  write_file_atomically(run / "results.jsonl", lines);
  const std::vector<std::string> notices = {
      "results.jsonl 第 4 行：不是有效的 JSON，已跳过",
      "results.jsonl 第 5 行：不是有效的 UTF-8 文本（第 35 个字节起）",
      "results.jsonl 第 6 行：index 须为正整数，收到 \"2\"，已跳过",
      "results.jsonl 第 7 行：result 须为 JSON 对象，收到 [1]，已跳过",
  };

  // Resume must still exit as completed: every item has a usable completed line, so the bad lines
  // cost nothing.
  const ProcessResult resumed = ravik({"seller-sprite", "batch", "--resume", run.string()});
  EXPECT_EQ(resumed.exit_code, kExitCompleted) << resumed.err;
  const ProcessResult exported = ravik({"seller-sprite", "export", run.string()});
  EXPECT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  // Resume and export must report each bad line with the same wording.
  for (const std::string& notice : notices) {
    EXPECT_NE(resumed.err.find(notice), std::string::npos) << notice << "\n" << resumed.err;
    EXPECT_NE(exported.err.find(notice), std::string::npos) << notice << "\n" << exported.err;
  }
  // One row group per item; item 2's later line wins.
  EXPECT_EQ(read_file(run / "export" / "keyword_mining.csv"),
            "\xEF\xBB\xBF"
            "item.keyword,item.site,keyword\r\n"
            "yoga mat,us,yoga mat thick\r\ncork,us,cork block\r\nfoam roller,us,foam roller 24\r\n");
}

TEST_F(BatchCommandTest, ConfigFileGivesTheRunsFolderAndTheItemsDefaultsThatFlagsOverride) {
  fs::create_directories(temp_.path() / "config");
  // The config sets the runs folder and three item defaults. phrase_count and period are left at
  // their defaults.
  write_file_atomically(temp_.path() / "config" / "config.toml",
                        "runs_dir = \"" + (temp_.path() / "kept-runs").string() +
                            "\"\nsite = \"jp\"\ntrend_limit = 2\ntrend_tabs = \"aba\"\n");
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n");
  // The driver exits at once, so the batch stops once its run directory is made.
  const fs::path node = temp_.path() / "node";
  // RAVIK_NODE points at this script, which exits with status 3. The browser never starts, so the
  // batch stops right after making its run directory and writing jobs.jsonl.
  write_file_atomically(node, "#!/bin/sh\nexit 3\n");
  // Without execute permission the script could not be launched at all.
  fs::permissions(node, fs::perms::owner_all);
  const testing_support::Environment no_browser = {{"RAVIK_NODE", node.string()},
                                                   {"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}};
  struct Case {
    std::vector<std::string> flags;
    Json job;
  };
  Json from_file = job_of("yoga mat");
  from_file["site"] = "jp";
  from_file["trend_limit"] = 2;
  from_file["trend_tabs"] = "aba";
  Json flags_win = from_file;
  flags_win["site"] = "de";
  flags_win["trend_limit"] = 0;
  // Case 2: --site DE is stored as "de", and --trend-limit 0 overrides the config's 2. trend_tabs
  // still comes from the config.
  const Case cases[] = {{{}, from_file}, {{"--site", "DE", "--trend-limit", "0"}, flags_win}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    // Clearing kept-runs leaves only this case's run directory for the iterator below to find.
    fs::remove_all(temp_.path() / "kept-runs");
    std::vector<std::string> args = {"seller-sprite", "batch", "--keywords-file", keywords.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ProcessResult run = testing_support::run_ravik(args, temp_.path() / "config", temp_.path(), no_browser);
    // The failed browser start gives an error exit, yet the run directory and its jobs file must
    // remain for inspection.
    EXPECT_EQ(run.exit_code, kExitError) << run.err;
    EXPECT_FALSE(fs::exists(temp_.path() / "runs"));
    ASSERT_TRUE(fs::is_directory(temp_.path() / "kept-runs")) << run.err;
    const fs::directory_entry made = *fs::directory_iterator(temp_.path() / "kept-runs");
    EXPECT_EQ(Json::parse(read_file(made.path() / "jobs.jsonl")), c.job);
  }
}

TEST_F(BatchCommandTest, ARunDirectoryInUseIsRefusedBeforeABrowserStarts) {
  const fs::path run = finished_run();
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n");
  // The lock stays held for the whole test, so the commands run while another holder keeps the
  // directory.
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
    // A busy run directory is an error exit for both a resume and a single command.
    EXPECT_EQ(refused.exit_code, kExitError) << refused.err;
    EXPECT_NE(refused.err.find("运行目录 " + run.string() + " 正被另一个 ravik 命令使用"), std::string::npos)
        << refused.err;
  }
  const fs::path fresh = temp_.path() / "fresh";
  fs::create_directories(fresh);
  const RunDirLock fresh_held(fresh);
  // Here the batch is new and its run directory is empty but locked. It must be refused before it
  // writes jobs.jsonl.
  const ProcessResult refused =
      ravik({"seller-sprite", "batch", "--keywords-file", keywords.string(), "--run-dir", fresh.string()});
  EXPECT_EQ(refused.exit_code, kExitError) << refused.err;
  EXPECT_FALSE(fs::exists(fresh / "jobs.jsonl"));
  // Taking the lock again still fails, so the refused command left the test's lock in force.
  EXPECT_THROW(RunDirLock{fresh}, RunDirBusy);
}

// A person at a terminal reads the end of a batch as its table and the
// command that exports its results; a script (a pipe, or --json) gets the
// JSON summary on standard output and the table on standard error.
TEST_F(BatchCommandTest, OnATerminalTheTableTakesThePlaceOfTheJsonUnlessJsonIsAsked) {
  const fs::path run = finished_run();
  const std::vector<std::string> resume = {"seller-sprite", "batch", "--resume", run.string()};
  std::vector<std::string> resume_as_json = resume;
  resume_as_json.push_back("--json");
  struct Case {
    const char* name;
    ProcessResult result;
    bool json;
  };
  // Each command runs once here, when the cases are built, before the checks loop over them.
  const std::vector<Case> cases = {
      {"pipe", ravik(resume), true},
      {"terminal", ravik_on_terminal(resume), false},
      {"terminal with --json", ravik_on_terminal(resume_as_json), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ProcessResult& result = test.result;
    EXPECT_EQ(result.exit_code, kExitCompleted) << result.err;
    // The table goes to standard error whenever JSON goes to standard output, and to standard
    // output otherwise.
    const std::string& table_stream = test.json ? result.err : result.out;
    EXPECT_NE(table_stream.find("batch：共 3 项\n"), std::string::npos) << table_stream;
    if (test.json) {
      EXPECT_EQ(testing_support::stdout_json(result).at("counts").at("completed"), 3) << result.out;
    } else {
      EXPECT_TRUE(result.out.starts_with("batch：共 3 项\n")) << result.out;
      // On a terminal the table is followed by the export command, because all three items
      // completed.
      EXPECT_NE(result.out.find("\n  导出表格：ravik seller-sprite export " + run.string() + "\n"), std::string::npos)
          << result.out;
      EXPECT_EQ(result.out.find('{'), std::string::npos) << result.out;
      // On a terminal the table must not also be printed on standard error.
      EXPECT_EQ(result.err.find("batch：共"), std::string::npos) << "the table is shown once\n" << result.err;
    }
  }
}

TEST_F(BatchCommandTest, ARunDirectoryHoldingFilesIsRefusedBeforeABrowserStarts) {
  const fs::path used = temp_.path() / "used";
  fs::create_directories(used / "frequency");
  write_file_atomically(used / "frequency" / "old.json", "{}");
  const fs::path keywords = temp_.path() / "keywords.txt";
  write_file_atomically(keywords, "yoga mat\n");
  const std::vector<std::vector<std::string>> commands = {
      {"seller-sprite", "collect", "--keyword", "yoga mat", "--run-dir", "used"},
      {"seller-sprite", "login-status", "--run-dir", used.string()},
      {"seller-sprite", "archive", "--url", "https://example.com/", "--run-dir", used.string()},
      {"seller-sprite", "batch", "--keywords-file", keywords.string(), "--run-dir", used.string()},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1]);
    const ProcessResult refused = ravik(args);
    EXPECT_EQ(refused.exit_code, kExitError) << refused.err;
    EXPECT_NE(refused.err.find("运行目录 " + used.string() + " 中已有文件"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("请换一个新目录，或去掉 --run-dir"), std::string::npos) << refused.err;
    // No mention of the browser: the refusal comes before any browser starts.
    EXPECT_EQ(refused.err.find("浏览器"), std::string::npos) << refused.err;
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(used)) left.push_back(entry.path());
    // The existing folder and file must be left exactly as they were.
    EXPECT_EQ(left, (std::vector<fs::path>{used / "frequency", used / "frequency" / "old.json"}));
  }
}

TEST_F(BatchCommandTest, AFailedStartTakesBackTheFoldersItMadeAndNothingElse) {
  const fs::path premade = temp_.path() / "premade";
  fs::create_directories(premade);
  // Default: ./runs is made by the command. New nested: both new and new/run are made. Made
  // beforehand: the folder already existed.
  const std::vector<std::pair<const char*, std::vector<std::string>>> run_dir_flags = {
      {"default", {}},
      {"new nested", {"--run-dir", "new/run"}},
      {"made beforehand", {"--run-dir", premade.string()}},
  };
  for (const auto& [name, run_dir_flag] : run_dir_flags) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"seller-sprite", "collect", "--keyword", "yoga mat", "--headless"};
    args.insert(args.end(), run_dir_flag.begin(), run_dir_flag.end());
    // An origin the collector refuses before its browser starts.
    const ProcessResult failed = testing_support::run_ravik(
        args, temp_.path() / "config", temp_.path(), {{"RAVIK_SELLERSPRITE_ORIGIN", "http://elsewhere.invalid"}});
    EXPECT_EQ(failed.exit_code, kExitError) << failed.err;
    // The error names the variable whose origin was refused.
    EXPECT_NE(failed.err.find("RAVIK_SELLERSPRITE_ORIGIN"), std::string::npos) << failed.err;
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
      if (entry.path().filename() != "config") left.push_back(entry.path().filename());
    }
    // Folders the failed start made, including ./runs and the new parent, are gone. The premade
    // folder remains.
    EXPECT_EQ(left, std::vector<fs::path>{"premade"});
    // A folder that existed before the start is kept and stays empty.
    EXPECT_TRUE(fs::is_empty(premade)) << "the folder made beforehand is as it was";
  }
}

}  // namespace
}  // namespace ravik::cli
