#include "cli/batch/batch_report.h"

#include <chrono>
#include <string_view>

#include "app/batch_results.h"
#include "cli/browser/result_summary.h"
#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

using app::OutcomeStatus;

// The columns of the table's status names, so that the counts line up.
constexpr std::size_t kStatusColumns = 8;

// "  第 2 项 foam roller（失败）：<reason>" for each item of `summary` that
// tells why it did not complete.
std::string reason_lines(const Json& summary) {
  std::string lines;
  for (const Json& item : summary.at("items")) {
    const auto reason = item.find("reason");
    if (reason == item.end()) continue;
    const std::string subject = item.value("keyword", item.value("asin", std::string()));
    lines += "  第 " + item.at("index").dump() + " 项 " + subject + "（" +
             std::string(app::item_status_label(item.at("status").get<std::string>())) + "）：" +
             reason->get<std::string>() + '\n';
  }
  return lines;
}

}  // namespace

std::string resume_command(const std::filesystem::path& run_dir) {
  return "ravik seller-sprite batch --resume " + run_dir.string();
}

BatchSummary batch_report(const app::BatchOutcome& outcome) {
  const Json& counts = outcome.summary.at("counts");
  const std::string results = outcome.summary.at("results").get<std::string>();
  BatchSummary summary{.json = outcome.summary, .text = {}, .exit_status = exit_code_of(outcome.status)};
  std::string& text = summary.text;
  text = "batch：共 " + outcome.summary.at("total").dump() + " 项\n";
  for (const std::string_view status : app::kSummaryStatuses) {
    text += "  " + padded(std::string(app::item_status_label(status)), kStatusColumns) + "  " +
            counts.at(std::string(status)).dump() + '\n';
  }
  text += reason_lines(outcome.summary);
  text += "  结果：" + results + '\n';
  const std::string resume = resume_command(outcome.run_dir);
  switch (outcome.status) {
    case OutcomeStatus::blocked:
      text += "  第 " + std::to_string(outcome.stopped_at.value_or(0)) +
              " 项受阻（未登录或出现验证码），批量已停止：请先执行 ravik seller-sprite login，再执行 " + resume +
              " 继续\n";
      break;
    case OutcomeStatus::failed:
      // Without a reason the browser died a second time; with one, a new
      // browser (after a death or a planned restart) could not be started.
      text += "  " +
              (outcome.browser_failure.empty() ? std::string("浏览器两次意外退出")
                                               : "无法重新启动浏览器（" + outcome.browser_failure + "）") +
              "，批量已停止：稍后执行 " + resume + " 继续\n";
      break;
    case OutcomeStatus::completed:
    case OutcomeStatus::interrupted: break;  // the command tells how to go on after an interrupt
    case OutcomeStatus::partial: text += "  未完成的各项可执行 " + resume + " 重新采集\n"; break;
  }
  return summary;
}

LineLabel progress_label(const app::BatchItemStart& start) {
  LineLabel label{.lead = "第 " + std::to_string(start.index) + "/" + std::to_string(start.total) + " 项：",
                  .subject = app::job_subject(start.job)};
  const std::size_t finished = start.position - 1;
  if (finished > 0) {
    const auto per_item = start.spent / static_cast<long long>(finished);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        per_item * static_cast<long long>(start.count - start.position + 1));
    label.tail = "，剩余约 " + duration_text(left);
  }
  return label;
}

std::string resume_text(const app::PreparedBatch& batch) {
  return "已完成 " + std::to_string(batch.jobs.size() - batch.to_run.size()) + " 项，继续其余 " +
         std::to_string(batch.to_run.size()) + " 项";
}

}  // namespace ravik::cli
