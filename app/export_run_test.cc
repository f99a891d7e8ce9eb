// The export as an operation, without a process or a terminal: run
// directories made by the test, single and batch, to CSV and xlsx, and an
// output in the way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/export_run.h"
#include "ravik/json.h"
#include "ravik/shared/file_io.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using shared::read_file;
using shared::write_file_atomically;

// The message of the outcome's failure, without its causes.
std::string failure_message(const ExportOutcome& outcome) {
  try {
    std::rethrow_exception(outcome.failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

Json mining_result(Json items) {
  return {{"keyword_mining", {{"data", {{"items", std::move(items)}}}}}, {"files", {{"collect_html", "page.html"}}}};
}

class ExportRunTest : public testing::Test {
 protected:
  fs::path run_with(const std::string& name, const std::string& file, const std::string& text) {
    const fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    write_file_atomically(dir / file, text);
    return dir;
  }
  fs::path single_run() {
    return run_with("single", "result.json", mining_result({{{"keyword", "yoga mat"}, {"rank", 1}}}).dump());
  }
  fs::path batch_run() {
    const Json first{{"index", 1},
                     {"item", {{"keyword", "yoga mat"}, {"site", "us"}}},
                     {"status", "completed"},
                     {"result", mining_result({{{"keyword", "yoga mat"}, {"rank", 1}}})},
                     {"duration_s", 2}};
    const Json second{{"index", 2},
                      {"item", {{"keyword", "瑜伽垫"}, {"site", "jp"}}},
                      {"status", "failed"},
                      {"error", {{"message", "超时"}}},
                      {"duration_s", 1}};
    return run_with("batch", "results.jsonl", first.dump() + "\n" + second.dump() + "\n");
  }

  test_support::TempDir temp_;
};

TEST_F(ExportRunTest, SingleRunToCsvWritesOneFilePerTable) {
  const fs::path run = single_run();
  const ExportOutcome outcome = export_run({.run_dir = run});
  ASSERT_FALSE(outcome.failure) << failure_message(outcome);
  EXPECT_EQ(outcome.status, OutcomeStatus::completed);
  EXPECT_EQ(outcome.result_count, 1u);
  ASSERT_EQ(outcome.tables.size(), 1u);
  EXPECT_EQ(outcome.tables[0].name, "keyword_mining");
  EXPECT_EQ(outcome.tables[0].rows, 1u);
  EXPECT_EQ(outcome.tables[0].sheet, "");
  const fs::path file = run / "export" / "keyword_mining.csv";
  EXPECT_EQ(outcome.files(), std::vector<fs::path>{file});
  EXPECT_EQ(read_file(file), "\xEF\xBB\xBFkeyword,rank\r\nyoga mat,1\r\n");
  ASSERT_EQ(outcome.skipped.size(), 1u);
  EXPECT_EQ(outcome.skipped[0].part, "files");
}

TEST_F(ExportRunTest, BatchToXlsxIsOneWorkbookAndAPassedOverItemMakesItPartial) {
  const fs::path run = batch_run();
  const fs::path workbook = temp_.path() / "out" / "book.xlsx";
  const ExportOutcome outcome = export_run({.run_dir = run, .format = ExportFormat::xlsx, .out = workbook});
  ASSERT_FALSE(outcome.failure) << failure_message(outcome);
  EXPECT_EQ(outcome.status, OutcomeStatus::partial);
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.notices[0], "results.jsonl 第 2 行（瑜伽垫，failed）没有结果，已跳过");
  ASSERT_EQ(outcome.tables.size(), 1u);
  EXPECT_EQ(outcome.tables[0].file, workbook);
  EXPECT_EQ(outcome.tables[0].sheet, "keyword_mining");
  EXPECT_EQ(outcome.files(), std::vector<fs::path>{workbook});
  EXPECT_TRUE(read_file(workbook).starts_with("PK"));  // a zip archive, as every workbook is

  // Without --out the workbook is named after the run directory.
  const ExportOutcome defaulted = export_run({.run_dir = run, .format = ExportFormat::xlsx});
  EXPECT_EQ(defaulted.files(), std::vector<fs::path>{run / "export" / "batch.xlsx"});
}

TEST_F(ExportRunTest, AnOutputInTheWayIsRefusedAndLeftAsItWas) {
  const fs::path run = single_run();
  const fs::path blocking_dir = run / "export" / "keyword_mining.csv";
  fs::create_directories(blocking_dir);
  const fs::path fifo = temp_.path() / "pipe.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path plain_file = temp_.path() / "plain";
  write_file_atomically(plain_file, "kept");
  const struct {
    const char* name;
    ExportRequest request;
    std::string message_part;
  } cases[] = {
      {"directory where a csv file goes", {.run_dir = run}, "已存在且不是普通文件（目录）"},
      {"FIFO where the workbook goes",
       {.run_dir = run, .format = ExportFormat::xlsx, .out = fifo},
       "已存在且不是普通文件（命名管道）"},
      {"directory as the workbook",
       {.run_dir = run, .format = ExportFormat::xlsx, .out = run},
       "是目录，xlsx 格式需要文件路径"},
      {"file as the csv directory", {.run_dir = run, .out = plain_file}, "已存在且不是目录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportOutcome outcome = export_run(c.request);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.status, OutcomeStatus::failed);
    EXPECT_NE(failure_message(outcome).find(c.message_part), std::string::npos) << failure_message(outcome);
    EXPECT_TRUE(outcome.files().empty());
  }
  EXPECT_TRUE(fs::is_empty(blocking_dir));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(read_file(plain_file), "kept");
}

TEST_F(ExportRunTest, ResultsWithoutRecordListsFailAndSayWhatWasPassedOver) {
  const fs::path run = run_with("empty", "result.json", R"({"frequency": null, "keyword_mining": {"data": {}}})");
  const ExportOutcome outcome = export_run({.run_dir = run});
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.status, OutcomeStatus::failed);
  EXPECT_TRUE(outcome.tables.empty());
  ASSERT_EQ(outcome.skipped.size(), 2u);
  EXPECT_EQ(outcome.skipped[1].reason, "data 下没有列表");
  EXPECT_FALSE(fs::exists(run / "export"));

  const ExportOutcome missing = export_run({.run_dir = temp_.path() / "nowhere"});
  EXPECT_EQ(failure_message(missing), "运行目录不存在：" + (temp_.path() / "nowhere").string());
}

}  // namespace
}  // namespace ravik::app
