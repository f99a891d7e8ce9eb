/*
 * Builds the structured content of a collection tool's result, and the JSON schema that describes
 * it. collection_content copies the status, run directory, missing sections, up to
 * kMaxErrorRecords error records and the login flag from the report. It then lists each record
 * list with its first rows, halving the row count until the serialized content fits
 * kMaxStructuredBytes. summary_text is built last because it reads the final sections and capped
 * flag.
 */
#include "mcp/collection_result.h"

#include <utility>

#include "app/collection_status.h"

namespace ravik::mcp {
namespace {

using app::OutcomeStatus;

// Returns a reference to a static null when the result is absent, is not an object or lacks the
// key, so callers only have to test the type.
const Json& entry_or_null(const Json* result, const char* key) {
  static const Json null_value;
  if (result == nullptr || !result->is_object()) return null_value;
  const auto found = result->find(key);
  return found == result->end() ? null_value : *found;
}

// An empty array is not a record list, so empty lists never appear in sections.
bool is_record_list(const Json& value) {
  if (!value.is_array() || value.empty()) return false;
  for (const Json& record : value) {
    if (!record.is_object()) return false;
  }
  return true;
}

// Every non-empty list of objects directly under an entry's "data", as the
// export finds them, with its first `rows` records.
Json record_lists(const Json* result, std::size_t rows, bool& capped) {
  Json lists = Json::array();
  if (result == nullptr || !result->is_object()) return lists;
  for (const auto& [section, value] : result->items()) {
    if (!value.is_object() || !value.contains("data") || !value["data"].is_object()) continue;
    for (const auto& [list, records] : value["data"].items()) {
      if (!is_record_list(records)) continue;
      // With rows 5, a list of 12 records shows 5 and sets capped, while a list of 3 records shows
      // all 3.
      const std::size_t shown = std::min(rows, records.size());
      if (shown < records.size()) capped = true;
      lists.push_back({{"section", section},
                       {"list", list},
                       {"records", records.size()},
                       {"first_rows", Json(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(shown))}});
    }
  }
  return lists;
}

// Reads the finished content, so sections, capped and errors must already be set. The failure text
// is appended as it stands, with no line break of its own.
std::string summary_text(const CollectionReport& report, const Json& content) {
  std::string text = report.command + "：" + std::string(app::status_label(report.status));
  const Json& logged_in = content.value("logged_in", Json());
  if (logged_in.is_boolean()) text += logged_in.get<bool>() ? "，已登录" : "，未登录";
  text += '\n';
  for (const Json& list : content["sections"]) {
    text += "  " + list["section"].get<std::string>() + "." + list["list"].get<std::string>() + "：" +
            std::to_string(list["records"].get<std::size_t>()) + " 条\n";
  }
  if (!content["missing_sections"].empty()) text += "  缺失数据：" + content["missing_sections"].dump() + '\n';
  for (const Json& record : content["errors"]) {
    // Messages are written as JSON text, so a string message shows with its quotes.
    if (record.is_object() && record.contains("message")) text += "  " + record["message"].dump() + '\n';
  }
  if (!report.failure.empty()) text += report.failure;
  if (report.status == OutcomeStatus::blocked) {
    text +=
        "  无人能在此浏览器中完成登录或验证：请在终端执行 ravik seller-sprite login 登录，"
        "或以 headless: false 重新调用\n";
  }
  if (report.result_file) text += "  完整结果：" + *report.result_file + '\n';
  if (content["capped"].get<bool>()) {
    text += "  每个记录列表只列出前 " + std::to_string(kRowsPerList) + " 行或更少，全部数据见结果文件\n";
  }
  return text;
}

}  // namespace

Json collection_content(const CollectionReport& report) {
  Json content{{"status", std::string(app::status_name(report.status))},
               {"run_dir", report.run_dir},
               {"result_file", report.result_file ? Json(*report.result_file) : Json()}};
  const Json& missing = entry_or_null(report.result, "missing_sections");
  content["missing_sections"] = missing.is_array() ? missing : Json::array();
  const Json& errors = entry_or_null(report.result, "errors");
  bool capped = false;
  content["errors"] = Json::array();
  if (errors.is_array()) {
    for (const Json& record : errors) {
      // Once 20 records are copied, the rest are dropped and capped starts out true, so every
      // later sections pass reports capped.
      if (content["errors"].size() == kMaxErrorRecords) {
        capped = true;
        break;
      }
      content["errors"].push_back(record);
    }
  }
  // The failure record is added after the cap, so errors can hold up to 21 entries.
  if (!report.failure.empty()) content["errors"].push_back({{"message", report.failure}});
  const Json& logged_in = entry_or_null(report.result, "logged_in");
  if (logged_in.is_boolean()) content["logged_in"] = logged_in;
  // Fewer rows a list until the whole fits.
  for (std::size_t rows = kRowsPerList;; rows = rows / 2) {
    // Reset from the error cap on each pass, because record_lists can only set the flag and never
    // clear it.
    bool rows_capped = capped;
    content["sections"] = record_lists(report.result, rows, rows_capped);
    content["capped"] = rows_capped;
    // Rows go 5, 2, 1, 0, and at 0 the loop stops whatever the size. Replacing invalid UTF-8 lets
    // the size be measured without dump throwing.
    if (rows == 0 || content.dump(-1, ' ', false, Json::error_handler_t::replace).size() <= kMaxStructuredBytes) break;
  }
  content["summary"] = summary_text(report, content);
  return content;
}

// Mirrors collection_content's keys. logged_in alone is left out of required, since it is set only
// when the result holds a boolean.
Json collection_output_schema() {
  const Json text{{"type", "string"}};
  Json list{{"type", "object"},
            {"properties",
             {{"section", text},
              {"list", text},
              {"records", {{"type", "integer"}}},
              {"first_rows", {{"type", "array"}, {"items", {{"type", "object"}}}}}}},
            {"required", {"section", "list", "records", "first_rows"}}};
  return Json{{"type", "object"},
              {"properties",
               {{"status", {{"type", "string"}, {"enum", {"completed", "partial", "blocked", "failed"}}}},
                {"run_dir", text},
                {"result_file", {{"type", {"string", "null"}}}},
                {"missing_sections", {{"type", "array"}}},
                {"errors", {{"type", "array"}}},
                {"logged_in", {{"type", "boolean"}}},
                {"sections", {{"type", "array"}, {"items", std::move(list)}}},
                {"capped", {{"type", "boolean"}}},
                {"summary", text}}},
              {"required",
               {"status", "run_dir", "result_file", "missing_sections", "errors", "sections", "capped", "summary"}}};
}

}  // namespace ravik::mcp
