/*
 * Answers the tools that need no browser. lookup_tools builds each tool's name, title, description
 * and its JSON schemas for input and output. run_lookup finds the tool by name in that list,
 * checks the argument names against its input schema, then calls the handler for that name. Each
 * handler gets its data from the app layer and wraps a one-line summary and the structured data
 * with tool_result. Every exception thrown while checking or building becomes an error result that
 * carries the failure report the command would print.
 */
#include "mcp/lookup_tools.h"

#include <exception>
#include <limits>
#include <optional>

#include "app/question_bank.h"
#include "app/scenario_requests.h"
#include "app/text_checks.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_result.h"
#include "ravik/error.h"

namespace ravik::mcp {
namespace {

// These names are compared in run_lookup only after the tool was found in lookup_tools, so each
// must equal its entry's name there or its handler is never reached.
constexpr const char* kScenarios = "seller_sprite_scenarios";
constexpr const char* kScenarioPayload = "seller_sprite_scenario_payload";
constexpr const char* kRufusQuestions = "rufus_questions";

// The schema of an object with `properties`; an input takes no others.
Json object_schema(Json properties, Json required = Json::array(), bool input = true) {
  // Only input schemas forbid extra keys; output schemas are built with input false and stay open.
  // An empty required list is left out rather than written as an empty array.
  Json schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (input) schema["additionalProperties"] = false;
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// The message of the failure being handled, as the command shows it.
std::string failure_message() {
  // Reads the exception being handled, so this only makes sense inside a catch block. Trailing
  // newlines are stripped, so a report ending in two newlines loses both.
  std::string report = failure_report(std::current_exception());
  while (!report.empty() && report.back() == '\n') report.pop_back();
  return report;
}

Json scenarios() {
  Json listed(app::scenario_list());
  const std::string text = "共 " + std::to_string(listed.size()) + " 个卖家精灵接口场景";
  return tool_result(text, Json{{"scenarios", std::move(listed)}});
}

Json scenario_payload(const Json& arguments) {
  const std::string scenario_id = *text_argument(arguments, "scenario_id", visible_line_check);
  // An unknown scenario is named before any fault of the parameters, as
  // the command does.
  [[maybe_unused]] const Json known = app::scenario_details(scenario_id);
  app::ScenarioRequestArgs request;
  // A null params counts as absent. Anything other than an object is refused, with its JSON text
  // in the message.
  if (const auto found = arguments.find("params"); found != arguments.end() && !found->is_null()) {
    if (!found->is_object()) throw ArgumentError("参数 params：须为 JSON 对象，收到 " + found->dump());
    request.params = *found;
  }
  // Each optional argument replaces the default already in request only when it is given.
  // normalize_site also rejects an unknown site, which run_lookup turns into an error result.
  request.site = text_argument(arguments, "site", app::normalize_site).value_or(request.site);
  request.period = text_argument(arguments, "period", visible_line_check).value_or(request.period);
  request.page_size =
      integer_argument(arguments, "page_size", 1, std::numeric_limits<int>::max()).value_or(request.page_size);
  Json built = app::scenario_request(scenario_id, request);
  const std::string text = "场景 " + scenario_id + " 的请求：" + built.value("endpoint", std::string());
  return tool_result(text, std::move(built));
}

Json rufus_questions(const Json& arguments) {
  const std::optional<std::string> skills_dir = text_argument(arguments, "skills_dir", visible_line_check);
  const app::QuestionBank bank = app::load_question_bank(skills_dir);
  Json listed = Json::array();
  for (const auto& question_template : bank.templates) listed.push_back(app::template_to_json(question_template));
  const std::string text =
      "共 " + std::to_string(bank.templates.size()) + " 个模板，" + std::to_string(bank.question_count) + " 个问题";
  return tool_result(text, Json{{"templates", std::move(listed)}, {"question_count", bank.question_count}});
}

}  // namespace

std::vector<LookupTool> lookup_tools() {
  const Json text{{"type", "string"}};
  return {
      {kScenarios, "卖家精灵接口场景", "列出卖家精灵接口场景：ID、标题、接口路径、必需参数与高频接口。",
       object_schema(Json::object()),
       object_schema({{"scenarios", {{"type", "array"}, {"items", {{"type", "object"}}}}}}, {"scenarios"}, false)},
      {kScenarioPayload, "卖家精灵场景请求",
       "用参数生成一个场景的请求：接口路径 endpoint、高频接口 high_frequency_endpoint、referer 与请求体 payload。",
       object_schema({{"scenario_id", text_schema("场景 ID（见 seller_sprite_scenarios）")},
                      {"params", {{"type", "object"}, {"description", "请求参数（JSON 对象）"}}},
                      {"site", text_schema("站点代码：" + app::known_sites() + "（默认 us）")},
                      {"period", text_schema("时间范围代码（默认 30d）")},
                      {"page_size", integer_schema("每页条数（默认 50）", 1)}},
                     {"scenario_id"}),
       object_schema({{"scenario_id", text},
                      {"endpoint", text},
                      {"high_frequency_endpoint", {{"type", {"string", "null"}}}},
                      {"referer", text},
                      {"payload", {{"type", "object"}}}},
                     {"scenario_id", "endpoint", "referer", "payload"}, false)},
      {kRufusQuestions, "Rufus 题库", "列出已安装 Skill 的 Rufus 默认题目模板与问题数。",
       object_schema({{"skills_dir", text_schema("存放 ravik-amazon-rufus 的 Skill 目录（默认：./.agents/skills）")}}),
       object_schema({{"templates", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                      {"question_count", {{"type", "integer"}}}},
                     {"templates", "question_count"}, false)},
  };
}

Json run_lookup(const std::string& name, const Json& arguments) {
  for (const LookupTool& tool : lookup_tools()) {
    if (tool.name != name) continue;
    try {
      check_argument_names(arguments, tool.input_schema);
      if (name == kScenarios) return scenarios();
      if (name == kScenarioPayload) return scenario_payload(arguments);
      // Only the question-bank tool reaches here, since the name matched a listed tool and is
      // neither of the other two.
      return rufus_questions(arguments);
    } catch (...) {
      return tool_error(failure_message());
    }
  }
  return tool_error("未知工具 " + name);
}

}  // namespace ravik::mcp
