/*
 * Implements the export tool. It checks the arguments, accepts only run directories that RunFiles
 * serves, runs the export, and reports the outcome as summary text plus structured content shaped
 * like export_output_schema. Argument problems return as tool errors instead of exceptions. A
 * failed export still returns the content built from whatever the outcome holds.
 */
#include "mcp/export_tool.h"

#include <exception>

#include "app/export_run.h"
#include "app/text_checks.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_result.h"
#include "ravik/error.h"

namespace ravik::mcp {
namespace {

std::string format_check(std::string& value) { return app::choice_problem(value, {"csv", "xlsx"}); }

std::string export_summary(const app::ExportOutcome& outcome) {
  std::string text;
  for (const std::string& notice : outcome.notices) text += notice + '\n';
  for (const app::ExportedTable& table : outcome.tables) {
    // Tables without a file are left out of the summary but still appear in the structured tables.
    if (table.file.empty()) continue;
    text += "已导出 " + table.name + "：" + std::to_string(table.rows) + " 行 → " + table.file.string();
    if (!table.sheet.empty()) text += "（工作表 " + table.sheet + "）";
    text += '\n';
  }
  for (const app::SkippedPart& part : outcome.skipped) text += "已跳过 " + part.part + "：" + part.reason + '\n';
  return text;
}

Json export_content(const app::ExportOutcome& outcome, const std::string& summary) {
  Json files = Json::array();
  for (const auto& file : outcome.files()) files.push_back(file.string());
  Json tables = Json::array();
  for (const app::ExportedTable& table : outcome.tables) {
    tables.push_back(
        {{"name", table.name}, {"rows", table.rows}, {"file", table.file.string()}, {"sheet", table.sheet}});
  }
  Json skipped = Json::array();
  for (const app::SkippedPart& part : outcome.skipped) {
    skipped.push_back({{"part", part.part}, {"reason", part.reason}, {"results", part.results}});
  }
  return Json{{"status", std::string(app::status_name(outcome.status))},
              {"files", std::move(files)},
              {"tables", std::move(tables)},
              {"skipped", std::move(skipped)},
              {"notices", outcome.notices},
              {"summary", summary}};
}

}  // namespace

Json export_input_schema() {
  return Json{{"type", "object"},
              {"properties",
               {{"run_dir", text_schema("本服务器做过的一次运行的目录（浏览器工具结果中的 run_dir）")},
                {"format",
                 {{"type", "string"},
                  {"enum", {"csv", "xlsx"}},
                  {"default", "csv"},
                  {"description", "csv：每个列表一个文件；xlsx：一个工作簿；都写在 RUN_DIR/export 中"}}}}},
              {"required", {"run_dir"}},
              {"additionalProperties", false}};
}

Json export_output_schema() {
  const Json texts{{"type", "array"}, {"items", {{"type", "string"}}}};
  return Json{{"type", "object"},
              {"properties",
               {{"status", {{"type", "string"}}},
                {"files", texts},
                {"tables", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                {"skipped", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                {"notices", texts},
                {"summary", {{"type", "string"}}}}},
              {"required", {"status", "files", "tables", "skipped", "notices", "summary"}}};
}

Json run_export_tool(const Json& arguments, const RunFiles& run_files) {
  app::ExportRequest request;
  try {
    // Unknown argument names are rejected against the input schema before any value is read.
    check_argument_names(arguments, export_input_schema());
    request.run_dir = *text_argument(arguments, "run_dir", visible_line_check);
    // A missing format falls back to csv, and only the exact text xlsx selects a workbook.
    const std::string format = text_argument(arguments, "format", format_check).value_or("csv");
    request.format = format == "xlsx" ? app::ExportFormat::xlsx : app::ExportFormat::csv;
    // Only runs served by RunFiles can be exported, so a directory the server never made is
    // refused before export_run is reached.
    if (!run_files.serves_run(request.run_dir)) {
      throw ArgumentError("参数 run_dir：不是本服务器做过的运行目录：" + request.run_dir.string());
    }
  } catch (const ArgumentError& error) {
    // The error text is prefixed with 错误： and returned as the tool's result, not thrown.
    return tool_error(std::string("错误：") + error.what());
  }
  const app::ExportOutcome outcome = app::export_run(request);
  const std::string summary = export_summary(outcome);
  // On failure, the summary of what was exported so far comes before failure_report's text, and
  // the structured content is the same as on success.
  if (outcome.failure) return tool_error(summary + failure_report(outcome.failure), export_content(outcome, summary));
  return tool_result(summary, export_content(outcome, summary));
}

}  // namespace ravik::mcp
