/*
 * Builds the JSON answer of a batch from its summary object. The items are trimmed to
 * kMaxListedItems, and the fields status, capped and summary are added. The summary is a readable
 * text made of the notices, the total, the non-zero counts in a fixed order, and hints when the
 * batch was blocked or capped.
 */
#include "mcp/batch_result.h"

#include <string_view>

namespace ravik::mcp {

Json batch_content(const app::BatchOutcome& outcome, const std::vector<std::string>& notices) {
  // A summary that is not an object is replaced by an empty one so that keys can be set on it.
  Json content = outcome.summary.is_object() ? outcome.summary : Json::object();
  content["status"] = std::string(app::status_name(outcome.status));
  const Json items = content.value("items", Json::array());
  // True only past the cap: 100 items are not capped, while 101 are cut to 100.
  content["capped"] = items.size() > kMaxListedItems;
  if (items.size() > kMaxListedItems) {
    content["items"] = Json(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kMaxListedItems));
  }
  std::string text;
  // Each notice goes on its own line, before the counts.
  for (const std::string& notice : notices) text += "注意：" + notice + '\n';
  text += "batch：共 " + content.value("total", Json(0)).dump() + " 项";
  const Json counts = content.value("counts", Json::object());
  // Counts follow the order of kSummaryStatuses, and zero or missing counts are left out; for
  // example, a count of 3 adds "，" with that status's label and " 3".
  for (const std::string_view status : app::kSummaryStatuses) {
    const Json count = counts.value(std::string(status), Json(0));
    if (count != 0) text += "，" + std::string(app::item_status_label(status)) + " " + count.dump();
  }
  text += '\n';
  if (!outcome.browser_failure.empty()) text += "  " + outcome.browser_failure + '\n';
  if (outcome.status == app::OutcomeStatus::blocked) {
    text +=
        "  批量因站点受阻而停止：请在终端执行 ravik seller-sprite login 登录，或以 headless: false，"
        "再用 seller_sprite_batch_resume 继续这个运行目录\n";
  }
  if (content["capped"].get<bool>()) text += "  只列出前 " + std::to_string(kMaxListedItems) + " 项，全部见结果文件\n";
  // Overwrites any summary key the outcome's summary brought with it.
  content["summary"] = text;
  return content;
}

// Lists the seven keys batch_content answers with, all of them required.
Json batch_output_schema() {
  return Json{{"type", "object"},
              {"properties",
               {{"status", {{"type", "string"}}},
                {"run_dir", {{"type", "string"}}},
                {"total", {{"type", "integer"}}},
                {"counts", {{"type", "object"}}},
                {"items", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                {"capped", {{"type", "boolean"}}},
                {"summary", {{"type", "string"}}}}},
              {"required", {"status", "run_dir", "total", "counts", "items", "capped", "summary"}}};
}

}  // namespace ravik::mcp
