// The batch's parts that need no browser: reading its input, its results
// file, and its pace (the summary's texts are checked in cli/).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/batch_jobs.h"
#include "app/batch_results.h"
#include "app/internal/batch_run.h"
#include "ravik/shared/file_io.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::domain::SellerSpriteCollectOptions;

// The message of the BatchInputError that `read` throws, or "" when it throws none.
template <typename Read>
std::string input_error(Read read) {
  // Only BatchInputError is caught: any other exception leaves the lambda and fails the test.
  try {
    read();
  } catch (const BatchInputError& error) {
    return error.what();
  }
  return "";
}

TEST(BatchJobsTest, ListSkipsCommentsAndBlankLinesAndTakesTheDefaults) {
  SellerSpriteCollectOptions defaults;
  defaults.site = "jp";
  defaults.trend_limit = 2;
  // The text has a byte-order mark, "\r\n" ends, a blank line and two comment lines; the only
  // items are the trimmed "yoga mat" and "foam roller".
  const std::vector<BatchJob> jobs = jobs_from_list("\xEF\xBB\xBF# heading\r\n  yoga mat  \r\n\n#skipped\nfoam roller",
                                                    JobKind::keyword, defaults, "f");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(job_subject(jobs[0]), "yoga mat");
  EXPECT_EQ(job_subject(jobs[1]), "foam roller");
  // period "30d", phrase_count 1 and trend_tabs "all" come from default-constructed options, while
  // site and trend_limit come from the given defaults.
  EXPECT_EQ(job_record(jobs[1]), Json::parse(R"({"keyword": "foam roller", "site": "jp", "period": "30d",
      "phrase_count": 1, "trend_limit": 2, "trend_tabs": "all"})"));

  const std::vector<BatchJob> asins = jobs_from_list("B0C1234567\n", JobKind::asin, {}, "f");
  // An ASIN record carries no phrase_count.
  EXPECT_EQ(job_record(asins.at(0)), Json::parse(R"({"asin": "B0C1234567", "site": "us", "period": "30d",
      "trend_limit": 0, "trend_tabs": "all"})"));

  EXPECT_EQ(input_error([] {
              return jobs_from_list("a\n" + std::string(201, 'x') + "\n", JobKind::keyword, {}, "关键词文件 k");
            }),
            "关键词文件 k 第 2 行：keyword 最长 200 个字符，收到 201 个");
  // A file of only comments and blanks fails as a whole, with no line named.
  EXPECT_EQ(input_error([] { return jobs_from_list("# only a comment\n\n", JobKind::asin, {}, "ASIN 文件 a"); }),
            "ASIN 文件 a 中没有要采集的条目");
}

TEST(BatchJobsTest, JobLinesAreCheckedWithTheLineNamed) {
  struct Case {
    const char* line;
    const char* problem;  // "" for a good line
  };
  // Each line is placed third in a file; a case with an empty problem must read without error.
  const Case cases[] = {
      {R"({"keyword": "yoga mat", "site": "de", "phrase_count": 2, "trend_limit": 0, "trend_tabs": "aba, ppc"})", ""},
      {R"({"asin": "B0C1234567"})", ""},
      {R"(["yoga mat"])", "须为一个 JSON 对象"},
      {R"({"keyword": "yoga mat")", "不是有效的 JSON"},
      {R"({"keyword": "yoga mat", "pages": 3})",
       "未知字段 pages（可用字段：keyword, asin, site, period, phrase_count, trend_limit, trend_tabs）"},
      {R"({"site": "us"})", "须有 keyword 与 asin 中的恰好一个"},
      {R"({"keyword": "a", "asin": "B0C1234567"})", "须有 keyword 与 asin 中的恰好一个"},
      {R"({"keyword": 7})", "字段 keyword 须为文本，收到 7"},
      {R"({"keyword": "  "})", "keyword 不能为空"},
      {R"({"keyword": "\u200b\u2060\ufeff"})", "keyword 不能只含零宽空格等不可见字符"},
      {R"({"keyword": "yoga mat\nfoam roller"})", "keyword 不能含有换行、制表符等控制字符"},
      {R"({"keyword": "yoga mat\u2028foam roller"})", "keyword 不能含有换行、制表符等控制字符"},
      {R"({"asin": "B0C1234567\r"})", "asin 不能含有换行、制表符等控制字符"},
      {R"({"keyword": "\ufffd\ufffd"})",
       "keyword 含有替换字符 U+FFFD：原文在编码转换中已损坏（可能原是 GBK），请用原文重新输入"},
      {R"({"keyword": "\u200byoga mat"})", ""},
      {R"({"keyword": "a", "site": "xx"})",
       "字段 site 须为 us, jp, uk, de, fr, it, es, ca, mx, in, br, au, ae 之一，收到 xx"},
      {R"({"keyword": "a", "period": "7d"})", "字段 period 须为 30d 之一，收到 7d"},
      {R"({"keyword": "a", "site": "usa"})",
       "字段 site 须为 us, jp, uk, de, fr, it, es, ca, mx, in, br, au, ae 之一，收到 usa"},
      {R"({"keyword": "a", "site": "DE", "period": "30D"})", ""},
      {R"({"asin": "hello"})",
       "asin 须为 10 位字母与数字组成的 ASIN（如 B0C1234567），或含 /dp/ASIN 的商品链接，收到 hello"},
      {R"({"keyword": "a", "phrase_count": "2"})", "字段 phrase_count 须为整数，收到 \"2\""},
      {R"({"keyword": "a", "phrase_count": 1.5})", "字段 phrase_count 须为整数，收到 1.5"},
      {R"({"keyword": "a", "phrase_count": 0})", "字段 phrase_count 须为 1 到 2147483647 之间的整数，收到 0"},
      {R"({"keyword": "a", "trend_limit": -1})", "字段 trend_limit 须为 0 到 2147483647 之间的整数，收到 -1"},
      {R"({"keyword": "a", "trend_limit": 99999999999})",
       "字段 trend_limit 须为 0 到 2147483647 之间的整数，收到 99999999999"},
      {R"({"keyword": "a", "trend_tabs": "search,weather"})",
       "字段 trend_tabs 未知的趋势标签：weather；可用 all，或以逗号分隔的 search,google,aba,ppc,market 中的若干个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A good first line and a blank one: the problem is on line 3.
    const std::string text = std::string(R"({"keyword": "first"})") + "\n\n" + c.line + "\n";
    const std::string error = input_error([&] { return jobs_from_json_lines(text, {}, "任务文件 j"); });
    // *c.problem is false for the empty string, so a good line expects no error at all; a bad one
    // expects the source and "第 3 行" before the problem.
    EXPECT_EQ(error, *c.problem ? "任务文件 j 第 3 行：" + std::string(c.problem) : "");
  }
}

TEST(BatchJobsTest, CodesTakeTheSiteFormAndRepeatsAreCollectedOnce) {
  // A lower-case ASIN is upper-cased, and a product link is cut down to the ASIN after /dp/.
  const std::vector<BatchJob> asins =
      jobs_from_list("b0c1234567\nhttps://www.amazon.com/dp/B0C7654321\n", JobKind::asin, {}, "ASIN 文件 a");
  ASSERT_EQ(asins.size(), 2u);
  EXPECT_EQ(job_subject(asins[0]), "B0C1234567");
  EXPECT_EQ(job_subject(asins[1]), "B0C7654321");
  EXPECT_EQ(
      input_error([] { return jobs_from_list("B0C1234567\nhello\n", JobKind::asin, {}, "ASIN 文件 a"); }),
      "ASIN 文件 a 第 2 行：asin 须为 10 位字母与数字组成的 ASIN（如 B0C1234567），或含 /dp/ASIN 的商品链接，收到 "
      "hello");
  // A site given as "JP" is stored lower-cased, and the ASIN upper-cased.
  const std::vector<BatchJob> job = jobs_from_json_lines(R"({"asin": "b0c1234567", "site": "JP"})", {}, "j");
  EXPECT_EQ(job_record(job.at(0)).at("asin"), "B0C1234567");
  EXPECT_EQ(job_record(job.at(0)).at("site"), "jp");

  struct Case {
    std::vector<BatchJob> jobs;
    std::vector<std::string> subjects;  // those kept, in order
    std::vector<std::string> notices;
  };
  // Every notice names "关键词文件 k" because that is the source passed to drop_repeated_jobs below,
  // whatever source the list was read with.
  const Case cases[] = {
      {jobs_from_list("yoga mat\nfoam roller\nyoga mat\n yoga mat\nfoam roller\nband\n", JobKind::keyword, {}, "k"),
       {"yoga mat", "foam roller", "band"},
       {"关键词文件 k 中 yoga mat 重复出现，只采集一次", "关键词文件 k 中 foam roller 重复出现，只采集一次"}},
      {jobs_from_list("b0c1234567\nB0C1234567\n", JobKind::asin, {}, "a"),
       {"B0C1234567"},
       {"关键词文件 k 中 B0C1234567 重复出现，只采集一次"}},
      // The same keyword on another site is another item.
      {jobs_from_json_lines("{\"keyword\": \"mat\"}\n{\"keyword\": \"mat\", \"site\": \"de\"}\n", {}, "j"),
       {"mat", "mat"},
       {}},
      {jobs_from_list("mat\nMat\n", JobKind::keyword, {}, "k"), {"mat", "Mat"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.subjects));
    // A copy, because drop_repeated_jobs rewrites the vector it is given.
    std::vector<BatchJob> jobs = c.jobs;
    EXPECT_EQ(drop_repeated_jobs(jobs, "关键词文件 k"), c.notices);
    std::vector<std::string> subjects;
    for (const BatchJob& kept : jobs) subjects.push_back(job_subject(kept));
    EXPECT_EQ(subjects, c.subjects);
  }
}

TEST(BatchJobsTest, KeptRecordsReadBackUnchanged) {
  SellerSpriteCollectOptions defaults;
  defaults.period = "30d";
  defaults.frequency_phrase_count = 3;
  // phrase_count 3 comes only from the defaults; it is written into the keyword's record, so
  // reading with empty defaults still gives 3.
  const std::vector<BatchJob> jobs = jobs_from_json_lines(
      "{\"keyword\": \"瑜伽垫\", \"trend_tabs\": \"aba\"}\n{\"asin\": \"B0C1234567\", \"site\": \"uk\"}\n", defaults,
      "j");
  std::string kept;
  for (const BatchJob& job : jobs) kept += job_record(job).dump() + "\n";
  // Read back with empty defaults, so any field job_record left out would change the result.
  const std::vector<BatchJob> again = jobs_from_json_lines(kept, {}, "kept");
  ASSERT_EQ(again.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(job_record(again[i]), job_record(jobs[i]));
  EXPECT_EQ(again[0].options.frequency_phrase_count, 3);
  EXPECT_EQ(again[1].kind, JobKind::asin);
}

TEST(BatchResultsTest, LinesAreWholeAndTheLatestStatusCounts) {
  const test_support::TempDir temp;
  const fs::path file = temp.path() / "results.jsonl";
  const Json item{{"keyword", "yoga mat"}};
  const Json completed{
      {"frequency", Json{{"data", 1}}}, {"missing_sections", Json::array()}, {"errors", Json::array()}};
  const Json blocked{{"captcha_required", true}, {"missing_sections", Json::array({"frequency"})}};
  {
    ResultsLog log(file);
    // Item 1's result carries captcha_required and reads back as blocked; item 2 fails with an
    // exception and reads back as failed.
    log.append(result_line(1, item, blocked, 1.5));
    log.append(failure_line(2, item, std::make_exception_ptr(std::runtime_error("page gone")), 0.25));
  }
  // A run killed while writing its third line.
  std::ofstream(file, std::ios::app) << R"({"index": 3, "status": "comp)";
  EXPECT_EQ(latest_statuses(read_results(file)), (std::map<std::size_t, std::string>{{1, "blocked"}, {2, "failed"}}));
  {
    ResultsLog log(file);  // cuts the torn line off
    // A later line for item 1 replaces its status: the latest line of an item counts.
    log.append(result_line(1, item, completed, 2));
  }
  const std::string text = ravik::shared::read_file(file);
  // Three newlines: the first two lines and the new one. The torn fragment has gone, not been
  // joined to the new line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find("comp)"), std::string::npos);
  EXPECT_EQ(latest_statuses(read_results(file)), (std::map<std::size_t, std::string>{{1, "completed"}, {2, "failed"}}));

  // Cuts out the second line, from just after the first '\n' up to the second.
  const Json failed =
      Json::parse(text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n') - 1));
  // A failure line holds the exception's message with an empty cause list, and the duration as
  // given.
  EXPECT_EQ(failed, Json::parse(R"({"index": 2, "item": {"keyword": "yoga mat"}, "status": "failed",
      "error": {"message": "page gone", "causes": []}, "duration_s": 0.25})"));
  // A results file that does not exist reads as no statuses, not as an error.
  EXPECT_EQ(latest_statuses(read_results(temp.path() / "absent.jsonl")), (std::map<std::size_t, std::string>{}));
}

TEST(BatchResultsTest, TheLatestLineOfAnItemTellsWhyItDidNotComplete) {
  const test_support::TempDir temp;
  const fs::path file = temp.path() / "results.jsonl";
  const Json item{{"keyword", "yoga mat"}};
  const Json completed{{"missing_sections", Json::array()}, {"errors", Json::array()}};
  const Json incomplete{{"missing_sections", Json::array({"frequency", "keyword_mining"})},
                        {"errors", Json::array({Json{{"code", "M"}, {"message", "frequency 响应未捕获"}},
                                                Json{{"code", "M"}, {"message", "keyword_mining 响应未捕获"}}})}};
  // A failure with a nested cause: its reason is the outer message, not the raw inner text.
  std::exception_ptr unreachable;
  try {
    try {
      throw std::runtime_error("Page.goto: net::ERR_CONNECTION_REFUSED at http://127.0.0.1:9/\nCall log:\n  - x");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("无法连接 http://127.0.0.1:9：连接被拒绝"));
    }
  } catch (...) {
    unreachable = std::current_exception();
  }
  {
    ResultsLog log(file);
    log.append(failure_line(1, item, unreachable, 1));
    // A message of several lines gives only its first line as the reason.
    log.append(failure_line(2, item, std::make_exception_ptr(std::runtime_error("first line\nsecond line")), 1));
    // An incomplete result's reason is its error messages joined by "；".
    log.append(result_line(3, item, incomplete, 1));
    log.append(failure_line(4, item, unreachable, 1));
    // Item 4's latest line is completed, so it has no reason, even though an earlier line failed.
    log.append(result_line(4, item, completed, 1));  // a resume completed it
  }
  EXPECT_EQ(latest_reasons(read_results(file)),
            (std::map<std::size_t, std::string>{{1, "无法连接 http://127.0.0.1:9：连接被拒绝"},
                                                {2, "first line"},
                                                {3, "frequency 响应未捕获；keyword_mining 响应未捕获"}}));
}

TEST(BatchResultsTest, AFullDiskLeavesNoTornLineAndAFifoIsRefused) {
  const test_support::TempDir temp;
  const fs::path file = temp.path() / "results.jsonl";
  const Json item{{"keyword", "yoga mat"}};
  const Json completed{{"missing_sections", Json::array()}, {"errors", Json::array()}};
  ResultsLog log(file);
  log.append(result_line(1, item, completed, 1));
  // The size with one whole line in the file, which the failed append must leave unchanged.
  const auto whole = fs::file_size(file);
  {
    // The file may grow by 20 more bytes only: the next line is cut short
    // as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, passing the size limit makes the write fail with an error instead of
    // ending the process.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 20 bytes of room, fewer than a whole line needs, so the write stops partway.
    small.rlim_cur = whole + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(log.append(result_line(2, item, completed, 1)), std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
  }
  // Back to its size before the append: the partial line was taken off again.
  EXPECT_EQ(fs::file_size(file), whole);
  // The same log keeps working after the failed append.
  log.append(result_line(2, item, completed, 1));
  EXPECT_EQ(latest_statuses(read_results(file)),
            (std::map<std::size_t, std::string>{{1, "completed"}, {2, "completed"}}));

  const fs::path fifo = temp.path() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO is refused with runtime_error rather than used as a results file.
  EXPECT_THROW(ResultsLog{fifo}, std::runtime_error);
}

TEST(BatchResultsTest, LinesOutsideTheFormatArePassedOverWithWhatIsWrong) {
  struct Case {
    std::string line;
    std::string problem;  // "" for a line that is taken
  };
  const std::string item = R"("item": {"keyword": "yoga mat"})";
  // The first two lines are taken: an empty error object is accepted, and a null keyword next to
  // an ASIN gives the ASIN as the subject.
  const std::vector<Case> cases = {
      {R"({"index": 2, "item": {"asin": "B0C1234567"}, "status": "failed", "error": {}})", ""},
      {R"({"index": 2, "item": {"keyword": null, "asin": "B0C1234567"}, "status": "failed"})", ""},
      {R"({"index": 2, "item": {"keyword": ""}, "status": "failed"})",
       R"(item 须为含文本 keyword 或 asin 的对象，收到 {"keyword":""})"},
      {"[1]", "不是 JSON 对象"},
      {R"({"index": 0, )" + item + R"(, "status": "completed", "result": {}})", "index 须为正整数，收到 0"},
      {R"({"index": 2.5, )" + item + R"(, "status": "completed", "result": {}})", "index 须为正整数，收到 2.5"},
      {R"({)" + item + R"(, "status": "completed", "result": {}})", "index 须为正整数，收到 （无）"},
      {R"({"index": 2, "item": {"keyword": 7}, "status": "completed", "result": {}})",
       R"(item 须为含文本 keyword 或 asin 的对象，收到 {"keyword":7})"},
      {R"({"index": 2, )" + item + R"(, "status": "done", "result": {}})",
       R"(status 须为 completed、incomplete、blocked、failed 之一，收到 "done")"},
      {R"({"index": 2, )" + item + R"(, "status": "incomplete"})", "status 为 incomplete 却没有 result"},
      {R"({"index": 2, )" + item + R"(, "status": "failed", "result": "none"})",
       R"(result 须为 JSON 对象，收到 "none")"},
      {"{\"index\": 2, \"item\": {\"keyword\": \"\xB5\xE6\"}}", "不是有效的 UTF-8 文本（第 35 个字节起）"},
  };
  const test_support::TempDir temp;
  const fs::path file = temp.path() / "results.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A good line, a blank one, then the line under test.
    ravik::shared::write_file_atomically(
        file, R"({"index": 1, "item": {"keyword": "a"}, "status": "completed", "result": {}})"
              "\n \n" +
                  c.line + "\n");
    const ResultsRecord record = read_results(file);
    if (c.problem.empty()) {
      EXPECT_EQ(record.notices, std::vector<std::string>{});
      ASSERT_EQ(record.entries.size(), 2u);
      EXPECT_EQ(record.entries[1].line_number, 3u);
      EXPECT_EQ(record.entries[1].index, 2u);
      EXPECT_EQ(record.entries[1].subject, "B0C1234567");
      continue;
    }
    EXPECT_EQ(record.entries.size(), 1u);
    ASSERT_EQ(record.notices.size(), 1u);
    // Matched with find, so whatever comes before the file name in the notice is not checked.
    EXPECT_NE(record.notices[0].find("results.jsonl 第 3 行：" + c.problem), std::string::npos) << record.notices[0];
    EXPECT_TRUE(record.notices[0].ends_with("，已跳过")) << record.notices[0];
  }
}

TEST(BatchResultsTest, StatusFollowsTheResult) {
  const Json incomplete{{"missing_sections", Json::array({"frequency"})}, {"errors", Json::array()}};
  const Json login{{"errors", Json::array({Json{{"code", "SELLER_SPRITE_LOGIN_REQUIRED"}}})}};
  // No errors and no missing sections give completed; a missing section gives incomplete, and a
  // login-required error code gives blocked.
  EXPECT_EQ(status_of_result(Json{{"missing_sections", Json::array()}}), kCompleted);
  EXPECT_EQ(status_of_result(incomplete), kIncomplete);
  EXPECT_EQ(status_of_result(login), kBlocked);
}

TEST(BatchProgressTest, PauseJitterStaysWithinHalfEitherWay) {
  // Each quarter of 4..12 s gets some of the draws: the chance that one of
  // them gets none of 400 fair draws is below 1e-49.
  std::array<int, 4> draws_per_quarter{};
  for (int i = 0; i < 400; ++i) {
    // 8000 ms jittered by up to half either way must land between 4000 and 12000 ms.
    const auto pause = jittered(std::chrono::milliseconds(8000));
    ASSERT_GE(pause.count(), 4000);
    ASSERT_LE(pause.count(), 12000);
    // The quarter is (pause − 4000) / 2000: 11999 gives 3, and 12000 would give 4, so min clamps
    // it to 3.
    ++draws_per_quarter[std::min<std::size_t>((pause.count() - 4000) / 2000, 3)];
  }
  for (std::size_t quarter = 0; quarter < draws_per_quarter.size(); ++quarter) {
    SCOPED_TRACE(quarter);
    EXPECT_GT(draws_per_quarter[quarter], 0);
  }
  // A zero pause stays zero.
  EXPECT_EQ(jittered(std::chrono::milliseconds(0)).count(), 0);
}

}  // namespace
}  // namespace ravik::app
