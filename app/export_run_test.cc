// The export as an operation, without a terminal: run directories made by
// the test, single and batch, with trend files, to CSV and xlsx (read back
// with unzip), an output in the way and trend files that are not to be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/export_run.h"
#include "process/process_runner.h"
#include "ravik/json.h"
#include "ravik/shared/file_io.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using shared::read_file;
using shared::write_file_atomically;

// Prefixed to every expected CSV text, as the CSV files start with it.
constexpr const char* kBom = "\xEF\xBB\xBF";

// The message of the outcome's failure, without its causes.
std::string failure_message(const ExportOutcome& outcome) {
  // Streamed by ASSERT_FALSE only when that assertion fails, that is when failure is set; what()
  // gives the outer message alone, not the nested causes.
  try {
    std::rethrow_exception(outcome.failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

Json mining_result(Json items) {
  // One table, keyword_mining, as the object list data.items, beside a files part holding no list,
  // which the exports report in skipped as "files".
  return {{"keyword_mining", {{"data", {{"items", std::move(items)}}}}}, {"files", {{"collect_html", "page.html"}}}};
}

// A trend tab's response as the collector records it: one month of `value`.
Json trend_response(const std::string& tab, int value) {
  // The URL's path, with the host dropped, becomes the trend.source column in the export.
  const Json series = {{{"date", "2025-01"}, {"value", value}}};
  return {{"url", "http://127.0.0.1:8080/v3/api/trends/" + tab},
          {"payload", {{"code", "OK"}, {"data", {{"tab", tab}, {"series", series}}}}}};
}

// A row's trend_details: the keyword and one tab per (label, file).
Json trend_row(const std::string& keyword, const std::vector<std::pair<std::string, fs::path>>& tabs) {
  Json row = {{"keyword", keyword}, {"tabs", Json::array()}};
  // Each tab points at its responses file by the path given, which the export checks lies inside
  // the run directory.
  for (const auto& [label, file] : tabs) row["tabs"].push_back({{"tab", label}, {"response_path", file.string()}});
  return row;
}

// The member `name` of the workbook `book`, as unzip prints it.
std::string workbook_member(const fs::path& book, const std::string& name) {
  process::ProcessRequest request;
  // unzip -p writes the member's contents to standard output, so read.out is the XML itself.
  request.argv = {"/usr/bin/unzip", "-p", book.string(), name};
  const process::ProcessResult read = process::run_process(request);
  EXPECT_EQ(read.exit_code, 0) << name << ": " << read.err;
  return read.out;
}

class ExportRunTest : public testing::Test {
 protected:
  fs::path run_with(const std::string& name, const std::string& file, const std::string& text) {
    // The directory's name matters: a default workbook is named after it, as batch.xlsx shows.
    const fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    write_file_atomically(dir / file, text);
    return dir;
  }
  fs::path single_run() {
    return run_with("single", "result.json", mining_result({{{"keyword", "yoga mat"}, {"rank", 1}}}).dump());
  }
  fs::path batch_run() {
    // Completed with a result, so it yields the keyword_mining rows.
    const Json first{{"index", 1},
                     {"item", {{"keyword", "yoga mat"}, {"site", "us"}}},
                     {"status", "completed"},
                     {"result", mining_result({{{"keyword", "yoga mat"}, {"rank", 1}}})},
                     {"duration_s", 2}};
    // Failed and without a result, so the export passes this line over with a notice, making the
    // outcome partial.
    const Json second{{"index", 2},
                      {"item", {{"keyword", "瑜伽垫"}, {"site", "jp"}}},
                      {"status", "failed"},
                      {"error", {{"message", "超时"}}},
                      {"duration_s", 1}};
    return run_with("batch", "results.jsonl", first.dump() + "\n" + second.dump() + "\n");
  }

  // Writes `dir`/`section`/responses.json holding `responses`.
  static fs::path trend_file(const fs::path& dir, const std::string& section, Json responses) {
    fs::create_directories(dir / section);
    write_file_atomically(dir / section / "responses.json", Json{{"responses", std::move(responses)}}.dump());
    return dir / section / "responses.json";
  }

  test_support::TempDir temp_;
};

TEST_F(ExportRunTest, SingleRunToCsvWritesOneFilePerTable) {
  const fs::path run = single_run();
  // No format and an empty out: CSV files in run/export.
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
  // Header from the record's keys, then one CRLF-ended row per record.
  EXPECT_EQ(read_file(file), "\xEF\xBB\xBFkeyword,rank\r\nyoga mat,1\r\n");
  ASSERT_EQ(outcome.skipped.size(), 1u);
  // The files part of mining_result holds no list.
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
  // Named after the run directory batch and put in its export folder.
  EXPECT_EQ(defaulted.files(), std::vector<fs::path>{run / "export" / "batch.xlsx"});
}

TEST_F(ExportRunTest, AnOutputInTheWayIsRefusedAndLeftAsItWas) {
  const fs::path run = single_run();
  // A directory standing where the first CSV file goes.
  const fs::path blocking_dir = run / "export" / "keyword_mining.csv";
  fs::create_directories(blocking_dir);
  const fs::path fifo = temp_.path() / "pipe.xlsx";
  // A FIFO named like a workbook, so its extension alone would be accepted.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path workbook_dir = temp_.path() / "book.xlsx";
  fs::create_directories(workbook_dir);
  const fs::path plain_file = temp_.path() / "plain";
  // A regular file given as the CSV directory.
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
      {"directory named as the workbook",
       {.run_dir = run, .format = ExportFormat::xlsx, .out = workbook_dir},
       "是目录，xlsx 格式需要文件路径"},
      {"file as the csv directory", {.run_dir = run, .out = plain_file}, "已存在且不是目录"},
  };
  // Each case must fail with a message containing message_part and list no files, since file is
  // filled only after writing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportOutcome outcome = export_run(c.request);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.status, OutcomeStatus::failed);
    EXPECT_NE(failure_message(outcome).find(c.message_part), std::string::npos) << failure_message(outcome);
    EXPECT_TRUE(outcome.files().empty());
  }
  // Nothing was written into or over any of the obstacles.
  EXPECT_TRUE(fs::is_empty(blocking_dir));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(workbook_dir));
  EXPECT_EQ(read_file(plain_file), "kept");
}

TEST_F(ExportRunTest, ResultsWithoutRecordListsFailAndSayWhatWasPassedOver) {
  // frequency is null and keyword_mining's data holds no list, so both parts are skipped and no
  // table remains.
  const fs::path run = run_with("empty", "result.json", R"({"frequency": null, "keyword_mining": {"data": {}}})");
  const ExportOutcome outcome = export_run({.run_dir = run});
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.status, OutcomeStatus::failed);
  EXPECT_TRUE(outcome.tables.empty());
  ASSERT_EQ(outcome.skipped.size(), 2u);
  // keyword_mining's reason, as its data has no list.
  EXPECT_EQ(outcome.skipped[1].reason, "data 下没有列表");
  // The failure comes before writing, so no export directory is made.
  EXPECT_FALSE(fs::exists(run / "export"));

  const ExportOutcome missing = export_run({.run_dir = temp_.path() / "nowhere"});
  // A missing run directory fails with this exact message.
  EXPECT_EQ(failure_message(missing), "运行目录不存在：" + (temp_.path() / "nowhere").string());
}

TEST_F(ExportRunTest, TrendSeriesOfASingleRunAreATableLedByTheRowAndTab) {
  const fs::path run = temp_.path() / "trend";
  // The site fetches the search tab as the drawer opens and again when it is
  // clicked: the same response twice, whose rows count once. The drawer's
  // opening is filed with the first tab visited, here ABA, whose rows still
  // say the series they are.
  const fs::path aba = trend_file(run, "trend_01_aba", {trend_response("search", 40), trend_response("aba", 7)});
  // The search tab's own file repeats the search response.
  const fs::path search = trend_file(run, "trend_01_search", {trend_response("search", 40)});
  Json result = mining_result({{{"keyword", "yoga mat"}, {"rank", 1}}});
  result["trend_details"] = {trend_row("yoga mat", {{"ABA集中度", aba}, {"搜索趋势", search}})};
  write_file_atomically(run / "result.json", result.dump());

  const ExportOutcome outcome = export_run({.run_dir = run});
  ASSERT_FALSE(outcome.failure) << failure_message(outcome);
  EXPECT_EQ(outcome.status, OutcomeStatus::completed);
  // Trend rows lead with trend.keyword, the tab label as trend.tab and the URL path as
  // trend.source, followed by each series point's date and value.
  EXPECT_EQ(read_file(run / "export" / "trend_details.csv"),
            std::string(kBom) +
                "trend.keyword,trend.tab,trend.source,date,value\r\n"
                "yoga mat,ABA集中度,/v3/api/trends/search,2025-01,40\r\n"
                "yoga mat,ABA集中度,/v3/api/trends/aba,2025-01,7\r\n"
                "yoga mat,搜索趋势,/v3/api/trends/search,2025-01,40\r\n");
  // The trend columns lead the trend tables only.
  EXPECT_EQ(read_file(run / "export" / "keyword_mining.csv"), std::string(kBom) + "keyword,rank\r\nyoga mat,1\r\n");
  ASSERT_EQ(outcome.skipped.size(), 1u) << "trend_details is no longer passed over";
  EXPECT_EQ(outcome.skipped[0].part, "files");
}

TEST_F(ExportRunTest, TrendSeriesOfABatchComeFromItsItemsFoldersAlsoWhenItWasMoved) {
  const fs::path run = temp_.path() / "batch";
  std::string lines;
  // Two items, each with a one-point search series in items/001 or items/002.
  for (const auto& [index, keyword, value] : {std::tuple{1, "yoga mat", 40}, std::tuple{2, "瑜伽垫", 9}}) {
    const fs::path file =
        trend_file(run / "items" / ("00" + std::to_string(index)), "trend_01", {trend_response("search", value)});
    Json result = mining_result({{{"keyword", keyword}}});
    result["trend_details"] = {trend_row(keyword, {{"搜索趋势", file}})};
    lines += Json{{"index", index},
                  {"item", {{"keyword", keyword}, {"site", "us"}}},
                  {"status", "completed"},
                  {"result", std::move(result)},
                  {"duration_s", 2}}
                 .dump() +
             "\n";
  }
  write_file_atomically(run / "results.jsonl", lines);
  // The paths in the results are those of the collection: a run directory
  // moved since finds its trend files by their place in it.
  const fs::path moved = temp_.path() / "moved";
  // After the move the recorded paths name the old, now missing, location.
  fs::rename(run, moved);

  const ExportOutcome csv = export_run({.run_dir = moved});
  ASSERT_FALSE(csv.failure) << failure_message(csv);
  // front() is streamed only when the expectation fails, which means notices is not empty.
  EXPECT_TRUE(csv.notices.empty()) << csv.notices.front();
  // A batch row leads with the item's keyword and site (it has no asin), then the trend columns.
  EXPECT_EQ(read_file(moved / "export" / "trend_details.csv"),
            std::string(kBom) +
                "item.keyword,item.site,trend.keyword,trend.tab,trend.source,date,value\r\n"
                "yoga mat,us,yoga mat,搜索趋势,/v3/api/trends/search,2025-01,40\r\n"
                "瑜伽垫,us,瑜伽垫,搜索趋势,/v3/api/trends/search,2025-01,9\r\n");

  const fs::path book = temp_.path() / "batch.xlsx";
  // The same moved run written as one workbook.
  const ExportOutcome xlsx = export_run({.run_dir = moved, .format = ExportFormat::xlsx, .out = book});
  ASSERT_FALSE(xlsx.failure) << failure_message(xlsx);
  // trend_details is the second sheet, after keyword_mining.
  EXPECT_NE(workbook_member(book, "xl/workbook.xml").find(R"(<sheet name="trend_details" sheetId="2")"),
            std::string::npos);
  const std::string sheet = workbook_member(book, "xl/worksheets/sheet2.xml");
  // Seven columns make value column G; row 1 is the header, so row 3 is the 瑜伽垫 row with 9, stored
  // as a number cell rather than text.
  EXPECT_NE(sheet.find(R"(<c r="G3"><v>9</v></c>)"), std::string::npos) << "a number in the last row: " << sheet;
}

TEST_F(ExportRunTest, TrendFilesThatCannotOrMustNotBeReadArePassedOverWithANote) {
  // A valid trend file outside every test run; its 666 must never reach a CSV.
  const fs::path secret = trend_file(temp_.path() / "outside", "trend", {trend_response("search", 666)});
  const struct {
    const char* name;
    // Puts something at `file`, the tab's file in the run; answers the path the result gives.
    std::function<fs::path(const fs::path& file)> make;
    std::string problem;
  } cases[] = {
      {"missing", [](const fs::path& file) { return file; }, "不存在"},
      {"folder that is a symlink out",
       [&](const fs::path& file) {
         // The run's trend_01_search folder becomes a symlink to the outside folder, so the given
         // path looks inside the run but resolves outside.
         fs::create_directory_symlink(secret.parent_path(), file.parent_path());
         return file;
       },
       "在运行目录之外，未读取"},
      {"not JSON",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         // Cut off after the opening bracket.
         write_file_atomically(file, "{\"responses\": [");
         return file;
       },
       "不是有效的 JSON"},
      {"FIFO, never waited on",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         // Opening a FIFO for reading could wait for a writer; the expected problem shows it is
         // refused instead.
         EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
         return file;
       },
       "无法读取（Invalid argument）"},
      {"path outside", [&](const fs::path&) { return secret; }, "在运行目录之外，未读取"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run per case, so one case's files cannot affect the next.
    const fs::path run = temp_.path() / ("run" + std::to_string(++number));
    fs::create_directories(run);
    // bad is the path written into the result and quoted in the notice.
    const fs::path bad = c.make(run / "trend_01_search" / "responses.json");
    Json result = mining_result({{{"keyword", "x"}}});
    // A readable ABA tab beside the bad one, so trend_details still has a row.
    result["trend_details"] = {trend_row(
        "x", {{"搜索趋势", bad}, {"ABA集中度", trend_file(run, "trend_01_aba", {trend_response("aba", 7)})}})};
    write_file_atomically(run / "result.json", result.dump());

    const ExportOutcome outcome = export_run({.run_dir = run});
    // A bad trend file only costs its own rows: the export still succeeds, partially.
    ASSERT_FALSE(outcome.failure) << failure_message(outcome);
    EXPECT_EQ(outcome.status, OutcomeStatus::partial);
    // Notice layout: the path, the row's keyword and tab label, the problem, then the skipped
    // marker.
    EXPECT_EQ(outcome.notices,
              std::vector<std::string>{"趋势文件 " + bad.string() + "（x，搜索趋势）" + c.problem + "，已跳过"});
    // Only the ABA row remains; the outside file's 666 is absent.
    EXPECT_EQ(read_file(run / "export" / "trend_details.csv"),
              std::string(kBom) +
                  "trend.keyword,trend.tab,trend.source,date,value\r\nx,ABA集中度,/v3/api/trends/aba,2025-01,7\r\n");
  }
}

}  // namespace
}  // namespace ravik::app
