/*
 * Builds the tool list once, on first use, into a function-local static: lookups from
 * lookup_tools() first, then the export, then the browser tools with their argument groups, each
 * carrying its prebuilt tools/list entry. find_tool scans that list by name and returns a pointer
 * into the static vector, which stays valid for the life of the program. tools_listing copies
 * every entry's listing in order.
 */
#include "mcp/tool_catalog.h"

#include <utility>

#include "mcp/batch_result.h"
#include "mcp/browser_arguments.h"
#include "mcp/collection_result.h"
#include "mcp/export_tool.h"
#include "mcp/lookup_tools.h"

namespace ravik::mcp {
namespace {

using app::CollectorOperation;

// What a tool does to the world: a lookup only reads; a browser tool
// visits the site; the export writes files of a run.
Json annotations(const std::string& title, ToolKind kind) {
  // Only lookup and export_tables are not browser tools, so collection, doctor and batch all get
  // openWorldHint true.
  const bool browser = kind != ToolKind::lookup && kind != ToolKind::export_tables;
  // readOnlyHint is true only for lookups; destructiveHint false is stated for every other kind,
  // and only the export is marked idempotent.
  Json hints{{"title", title}, {"readOnlyHint", kind == ToolKind::lookup}, {"openWorldHint", browser}};
  if (kind != ToolKind::lookup) hints["destructiveHint"] = false;
  if (kind == ToolKind::export_tables) hints["idempotentHint"] = true;
  return hints;
}

Json listing(const std::string& name, const std::string& title, const std::string& description, Json input, Json output,
             ToolKind kind) {
  Json tool{{"name", name},
            {"title", title},
            {"description", description},
            {"inputSchema", std::move(input)},
            {"annotations", annotations(title, kind)}};
  // A null output schema leaves outputSchema out of the listing.
  if (!output.is_null()) tool["outputSchema"] = std::move(output);
  return tool;
}

// Appended to every browser tool's description, so the agent learns that calls queue and that the
// account comes only from the two environment variables named in it.
constexpr const char* kBrowserNote =
    "（浏览器工具：同一时间只运行一个，后到的调用排队等待；账号只取自服务器环境变量 "
    "RAVIK_SELLERSPRITE_USERNAME / RAVIK_SELLERSPRITE_PASSWORD）";

// Every collection-kind tool shares the collection output schema, and its input schema is built
// from the same groups bits that Session later passes to read_browser_arguments.
ToolDefinition collection_tool(const std::string& name, CollectorOperation operation, const std::string& command,
                               unsigned groups, const std::string& title, const std::string& description) {
  return ToolDefinition{.name = name,
                        .kind = ToolKind::collection,
                        .operation = operation,
                        .command = command,
                        .groups = groups,
                        .listing = listing(name, title, description + kBrowserNote, browser_input_schema(groups),
                                           collection_output_schema(), ToolKind::collection)};
}

std::vector<ToolDefinition> make_definitions() {
  std::vector<ToolDefinition> tools;
  // lookup is taken by value so that its schemas can be moved into the listing.
  for (LookupTool lookup : lookup_tools()) {
    tools.push_back({.name = lookup.name,
                     .kind = ToolKind::lookup,
                     .listing = listing(lookup.name, lookup.title, lookup.description, std::move(lookup.input_schema),
                                        std::move(lookup.output_schema), ToolKind::lookup)});
  }
  tools.push_back(
      {.name = "seller_sprite_export",
       .kind = ToolKind::export_tables,
       .command = "export",
       .listing = listing("seller_sprite_export", "导出表格",
                          "把本服务器一次运行结果中的记录列表导出为 CSV 文件或 Excel 工作簿（写在运行目录的 "
                          "export 中，之后可用 resources/read 读取）。",
                          export_input_schema(), export_output_schema(), ToolKind::export_tables)});
  tools.push_back(collection_tool("seller_sprite_login_status", CollectorOperation::login_status, "login-status", 0,
                                  "卖家精灵登录状态", "查看浏览器配置是否已登录卖家精灵。"));
  tools.push_back(
      collection_tool("seller_sprite_collect", CollectorOperation::collect, "collect",
                      kKeyword | kMarket | kPhraseCount | kTrends, "卖家精灵关键词采集",
                      "采集关键词搜索的词频与关键词列表（可打开趋势详情）；未登录且服务器环境有账号时自动登录。"));
  tools.push_back(collection_tool("seller_sprite_frequency", CollectorOperation::frequency, "frequency",
                                  kKeyword | kMarket | kPhraseCount, "卖家精灵词频", "只采集关键词搜索的词频。"));
  tools.push_back(collection_tool("seller_sprite_keyword_mining", CollectorOperation::keyword_mining, "keyword-mining",
                                  kKeyword | kMarket | kTrends, "卖家精灵关键词挖掘",
                                  "只采集关键词搜索的关键词列表（可打开趋势详情）。"));
  tools.push_back(collection_tool("seller_sprite_keyword_reverse", CollectorOperation::keyword_reverse,
                                  "keyword-reverse", kAsin | kMarket | kTrends, "卖家精灵关键词反查",
                                  "采集 ASIN 的关键词反查数据；未登录且服务器环境有账号时自动登录。"));
  tools.push_back(collection_tool("seller_sprite_archive", CollectorOperation::archive, "archive", kUrl, "存档页面",
                                  "以当前浏览器配置打开并存档一个页面。"));
  // The doctor's output schema is written inline: an object with ok, checks and summary, all three
  // required.
  const Json doctor_output{{"type", "object"},
                           {"properties",
                            {{"ok", {{"type", "boolean"}}},
                             {"checks", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                             {"summary", {{"type", "string"}}}}},
                           {"required", {"ok", "checks", "summary"}}};
  tools.push_back(
      {.name = "seller_sprite_doctor",
       .kind = ToolKind::doctor,
       .command = "doctor",
       .groups = kDoctorSearch,
       .listing = listing("seller_sprite_doctor", "卖家精灵诊断",
                          std::string("检查运行环境、配置、站点登录与页面元素，找出采集失败的原因。") + kBrowserNote,
                          browser_input_schema(kDoctorSearch), doctor_output, ToolKind::doctor)});
  // The bits in groups and those given to browser_input_schema are written twice and must stay
  // equal, or the listed schema and the checked arguments disagree.
  tools.push_back(
      {.name = "seller_sprite_batch",
       .kind = ToolKind::batch,
       .command = "batch",
       .groups = kBatchItems | kBatchPacing | kMarket | kPhraseCount | kTrends,
       .listing = listing("seller_sprite_batch", "卖家精灵批量采集",
                          std::string("在一个浏览器中依次采集多个关键词（关键词挖掘）或 ASIN（关键词反查），"
                                      "逐项记入运行目录的 results.jsonl；受阻或中断后可用 "
                                      "seller_sprite_batch_resume 继续。") +
                              kBrowserNote,
                          browser_input_schema(kBatchItems | kBatchPacing | kMarket | kPhraseCount | kTrends),
                          batch_output_schema(), ToolKind::batch)});
  // Resume shares its kind, command and output schema with batch and differs only in its argument
  // groups.
  tools.push_back(
      {.name = "seller_sprite_batch_resume",
       .kind = ToolKind::batch,
       .command = "batch",
       .groups = kResume | kBatchPacing,
       .listing = listing("seller_sprite_batch_resume", "继续批量采集",
                          std::string("继续本服务器做过的一个批量运行：只运行尚未完成的项。") + kBrowserNote,
                          browser_input_schema(kResume | kBatchPacing), batch_output_schema(), ToolKind::batch)});
  return tools;
}

}  // namespace

const std::vector<ToolDefinition>& tool_definitions() {
  // A function-local static is initialised once, thread-safely, on the first call; because the
  // vector is never changed afterwards, the pointers find_tool returns stay valid.
  static const std::vector<ToolDefinition> tools = make_definitions();
  return tools;
}

const ToolDefinition* find_tool(std::string_view name) {
  for (const ToolDefinition& tool : tool_definitions()) {
    // A linear scan with exact name comparison; the first match is returned.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

Json tools_listing() {
  Json tools = Json::array();
  for (const ToolDefinition& tool : tool_definitions()) tools.push_back(tool.listing);
  return Json{{"tools", std::move(tools)}};
}

}  // namespace ravik::mcp
