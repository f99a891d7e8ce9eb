// The command's texts of a batch: the summary's table and exit status, and
// the progress line's item label. Part of batch_parts_test.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_jobs.h"
#include "app/batch_summary.h"
#include "cli/batch/batch_report.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;

// Each case summarizes the same three jobs with different statuses and stop records, then checks
// the exit status, the JSON totals and whether the table carries the expected hint.
TEST(BatchSummaryTest, ExitStatusAndTable) {
  // Three keyword jobs a, b and c; the second one's folder is expected as "/runs/r/items/002_b",
  // named by its three-digit place and its subject.
  const std::vector<app::BatchJob> jobs = app::jobs_from_list("a\nb\nc\n", app::JobKind::keyword, {}, "f");
  const fs::path run_dir = "/runs/r";
  struct Case {
    const char* name;
    std::map<std::size_t, std::string> statuses;
    Json stop;
    ExitCode exit_status;
    // An empty hint means the table must name neither a command nor a stop.
    const char* hint;
  };
  const Case cases[] = {
      {"all completed", {{1, "completed"}, {2, "completed"}, {3, "completed"}}, Json::object(), kExitCompleted, ""},
      {"one failed",
       {{1, "completed"}, {2, "failed"}, {3, "completed"}},
       Json::object(),
       kExitIncomplete,
       "未完成的各项可执行 ravik seller-sprite batch --resume /runs/r 重新采集"},
      {"blocked",
       {{1, "completed"}, {2, "blocked"}},
       Json{{"stopped", "blocked"}, {"stopped_at", 2}},
       kExitBlocked,
       "第 2 项受阻（未登录或出现验证码），批量已停止：请先执行 ravik seller-sprite login，再执行 ravik seller-sprite "
       "batch --resume /runs/r 继续"},
      {"browser lost",
       {{1, "failed"}, {2, "failed"}},
       Json{{"stopped", "browser_lost"}, {"stopped_at", 2}},
       kExitError,
       "浏览器两次意外退出，批量已停止：稍后执行 ravik seller-sprite batch --resume /runs/r 继续"},
      {"no new browser",
       {{1, "completed"}},
       Json{{"stopped", "browser_lost"}, {"stopped_at", 2}, {"browser_failure", "no chromium"}},
       kExitError,
       "无法重新启动浏览器（no chromium），批量已停止：稍后执行 ravik seller-sprite batch --resume /runs/r 继续"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the reasons map, empty here, so no item carries a reason.
    const BatchSummary summary = batch_report(app::summarize_batch(run_dir, jobs, c.statuses, c.stop, {}));
    EXPECT_EQ(summary.exit_status, c.exit_status);
    EXPECT_EQ(summary.json.at("total"), 3);
    // The counts must add up to the total even when an item has no status: in the blocked case
    // item 3 has none, yet it is counted.
    std::size_t counted = 0;
    for (const auto& [status, count] : summary.json.at("counts").items()) counted += count.get<std::size_t>();
    EXPECT_EQ(counted, 3u);
    EXPECT_EQ(summary.json.at("items").at(1).at("folder"), "/runs/r/items/002_b");
    // This tests that the hint string is not empty.
    if (*c.hint) {
      EXPECT_NE(summary.text.find(c.hint), std::string::npos) << summary.text;
    } else {
      EXPECT_EQ(summary.text.find("ravik seller-sprite"), std::string::npos) << summary.text;
      EXPECT_EQ(summary.text.find("批量已停止"), std::string::npos) << summary.text;
    }
  }
  // The blocked case is summarized again to check its counts: item 3, absent from the statuses, is
  // counted as pending, and every status key is present even with a count of 0.
  const BatchSummary blocked = batch_report(app::summarize_batch(run_dir, jobs, cases[2].statuses, cases[2].stop, {}));
  EXPECT_EQ(blocked.json.at("counts"),
            Json::parse(R"({"completed": 1, "incomplete": 0, "blocked": 1, "failed": 0, "pending": 1})"));
  // Index 2 is the third item, the one the blocked stop never reached.
  EXPECT_EQ(blocked.json.at("items").at(2).at("status"), "pending");
}

TEST(BatchSummaryTest, EachItemThatDidNotCompleteHasItsReasonOnALine) {
  const std::vector<app::BatchJob> jobs =
      app::jobs_from_list("B0ABCDEFGH\nB0ABCDEFGI\nB0ABCDEFGJ\n", app::JobKind::asin, {}, "f");
  // Only items 2 and 3 have reasons; the map is keyed by item number, like the statuses.
  const std::map<std::size_t, std::string> statuses{{1, "completed"}, {2, "failed"}, {3, "incomplete"}};
  const std::map<std::size_t, std::string> reasons{{2, "无法连接卖家精灵站点 https://x：连接被拒绝"},
                                                   {3, "frequency 响应未捕获"}};
  const BatchSummary summary = batch_report(app::summarize_batch("/runs/r", jobs, statuses, Json::object(), reasons));
  const Json& items = summary.json.at("items");
  // A completed item with no reason gets no "reason" key at all, not an empty one.
  EXPECT_FALSE(items.at(0).contains("reason"));
  EXPECT_EQ(items.at(1).at("reason"), reasons.at(2));
  EXPECT_EQ(items.at(2).at("reason"), reasons.at(3));
  // Each line is indented two spaces and reads "第 n 项 <subject>（<status>）：<reason>", in item
  // order; failed shows as 失败 and incomplete as 部分完成.
  EXPECT_NE(summary.text.find("\n  第 2 项 B0ABCDEFGI（失败）：无法连接卖家精灵站点 https://x：连接被拒绝\n"
                              "  第 3 项 B0ABCDEFGJ（部分完成）：frequency 响应未捕获\n"),
            std::string::npos)
      << summary.text;
}

// The time left is the mean time per finished item times the items this run still takes, this one
// included: spent / (position - 1) * (count - position + 1). For "hours" that is 20 s / 1 * 299 =
// 5980 s = 1h39m40s; leading zero units are dropped, as in "40s".
TEST(BatchProgressTest, LabelEstimatesTheTimeLeftFromFinishedItems) {
  using std::chrono::seconds;
  const app::BatchJob job = app::jobs_from_list("foam roller\n", app::JobKind::keyword, {}, "f").at(0);
  struct Case {
    const char* name;
    app::BatchItemStart start;
    const char* label;
  };
  const Case cases[] = {
      {"first",
       {.position = 1, .count = 10, .index = 1, .total = 10, .job = job, .spent = seconds(0)},
       "第 1/10 项：foam roller"},
      // Two items took 80 s: eight more (this one included) take 320 s.
      {"third",
       {.position = 3, .count = 10, .index = 3, .total = 10, .job = job, .spent = seconds(80)},
       "第 3/10 项：foam roller，剩余约 5m20s"},
      {"last",
       {.position = 10, .count = 10, .index = 10, .total = 10, .job = job, .spent = seconds(9 * 500)},
       "第 10/10 项：foam roller，剩余约 8m20s"},
      {"hours",
       {.position = 2, .count = 300, .index = 2, .total = 300, .job = job, .spent = seconds(20)},
       "第 2/300 项：foam roller，剩余约 1h39m40s"},
      // A resume of a batch whose items 1 to 3 completed: its items are
      // numbered by their place in the batch, the estimate counts this run's.
      {"resumed first",
       {.position = 1, .count = 2, .index = 4, .total = 5, .job = job, .spent = seconds(0)},
       "第 4/5 项：foam roller"},
      {"resumed second",
       {.position = 2, .count = 2, .index = 5, .total = 5, .job = job, .spent = seconds(40)},
       "第 5/5 项：foam roller，剩余约 40s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineLabel label = progress_label(c.start);
    EXPECT_EQ(label.text(), c.label);
    // The subject is kept as its own field so that a narrow line can shorten it.
    EXPECT_EQ(label.subject, "foam roller") << "the part cut when the line is narrow";
  }
}

TEST(BatchProgressTest, ResumeSaysHowManyItemsWereDoneAndHowManyAreLeft) {
  app::PreparedBatch batch;
  batch.jobs = app::jobs_from_list("a\nb\nc\nd\ne\n", app::JobKind::keyword, {}, "f");
  // Five jobs with two left to run: the text reports three done and two to go.
  batch.to_run = {2, 5};
  EXPECT_EQ(resume_text(batch), "已完成 3 项，继续其余 2 项");
}

}  // namespace
}  // namespace ravik::cli
