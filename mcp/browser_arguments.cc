/*
 * Keeps one table of every browser-tool argument, in which each entry pairs a group bit, a schema
 * and a reader. browser_input_schema builds a tool's input schema from the entries whose group the
 * tool takes. read_browser_arguments first checks the call's argument names against that schema,
 * then runs the same entries' readers in table order into a BrowserArguments. An optional argument
 * that is absent keeps the default already held in the struct.
 */
#include "mcp/browser_arguments.h"

#include <functional>
#include <limits>
#include <vector>

#include "app/batch_operation.h"
#include "app/text_checks.h"
#include "mcp/tool_arguments.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::mcp {
namespace {

// Upper bound for integer arguments, so the casts to int below cannot overflow.
constexpr std::int64_t kLargestInt = std::numeric_limits<int>::max();

// group is a bit of ArgumentGroup; required puts the name into the schema's required list; read
// writes the argument's value into the result.
struct ArgumentSpec {
  const char* name;
  unsigned group;  // 0: every browser tool
  bool required;
  Json schema;
  std::function<void(const Json& arguments, BrowserArguments& into)> read;
};

// These checks share one signature, so that text_argument can take them as it takes
// app::normalize_asin.
std::string keyword_check(std::string& value) { return app::keyword_problem(value); }
std::string url_check(std::string& value) { return app::url_problem(value); }
std::string tabs_check(std::string& value) { return app::trend_tabs_problem(value); }

// Built once, on the first call, by a function-local static.
const std::vector<ArgumentSpec>& argument_specs() {
  static const std::vector<ArgumentSpec> specs = {
      {"keyword", kKeyword, true, text_schema("要搜索的关键词（一行可见文字，最长 200 个字符）"),
       [](const Json& a, BrowserArguments& into) {
         into.options.keyword = text_argument(a, "keyword", keyword_check).value_or("");
       }},
      {"asin", kAsin, true, text_schema("要反查的 ASIN（10 位字母与数字）或含 /dp/ASIN 的商品链接"),
       [](const Json& a, BrowserArguments& into) {
         into.options.asin = text_argument(a, "asin", app::normalize_asin).value_or("");
       }},
      {"site", kMarket, false, text_schema("站点代码：" + app::known_sites() + "（默认 us）"),
       [](const Json& a, BrowserArguments& into) {
         // Absent, the site stays whatever the options already hold.
         into.options.site = text_argument(a, "site", app::normalize_site).value_or(into.options.site);
       }},
      {"period", kMarket, false, text_schema("时间范围代码：" + app::known_periods() + "（默认 30d）"),
       [](const Json& a, BrowserArguments& into) {
         into.options.period = text_argument(a, "period", app::normalize_period).value_or(into.options.period);
       }},
      {"phrase_count", kPhraseCount, false, integer_schema("词频视图的词组长度（默认 1）", 1),
       [](const Json& a, BrowserArguments& into) {
         // At least 1; absent, the option keeps its default.
         into.options.frequency_phrase_count = static_cast<int>(
             integer_argument(a, "phrase_count", 1, kLargestInt).value_or(into.options.frequency_phrase_count));
       }},
      {"trend_limit", kTrends, false, integer_schema("打开趋势详情的结果行数（默认 0：不打开）", 0),
       [](const Json& a, BrowserArguments& into) {
         into.options.trend_limit =
             static_cast<int>(integer_argument(a, "trend_limit", 0, kLargestInt).value_or(into.options.trend_limit));
       }},
      {"trend_tabs", kTrends, false, text_schema("趋势标签：all（默认），或以逗号分隔的 " + app::known_trend_tabs()),
       [](const Json& a, BrowserArguments& into) {
         into.options.trend_tabs = text_argument(a, "trend_tabs", tabs_check).value_or(into.options.trend_tabs);
       }},
      {"url", kUrl, true, text_schema("要存档的页面地址（http:// 或 https://）"),
       [](const Json& a, BrowserArguments& into) {
         into.options.url = text_argument(a, "url", url_check).value_or("");
       }},
      {"keyword", kDoctorSearch, false,
       text_schema(std::string("检查结果行与趋势抽屉时查询的关键词（默认 ") + kDoctorKeyword + "）"),
       [](const Json& a, BrowserArguments& into) {
         // Defaults to kDoctorKeyword when no keyword is given.
         into.doctor_search = text_argument(a, "keyword", keyword_check).value_or(kDoctorKeyword);
       }},
      {"search", kDoctorSearch, false, boolean_schema("是否执行一次查询来检查结果行与趋势抽屉", true),
       [](const Json& a, BrowserArguments& into) {
         // This entry comes after the doctor's keyword in the table, so search false clears the
         // search even when a keyword was given.
         if (!boolean_argument(a, "search").value_or(true)) into.doctor_search.reset();
       }},
      {"keywords", kBatchItems, false,
       text_list_schema("新批量的关键词（与 asins 二选一；重复的只采集一次）", kMaxBatchItems),
       [](const Json& a, BrowserArguments& into) {
         // At most kMaxBatchItems keywords.
         into.keywords = text_list_argument(a, "keywords", keyword_check, kMaxBatchItems).value_or(into.keywords);
       }},
      {"asins", kBatchItems, false,
       text_list_schema("新批量的 ASIN 或商品链接（与 keywords 二选一），做关键词反查", kMaxBatchItems),
       [](const Json& a, BrowserArguments& into) {
         into.asins = text_list_argument(a, "asins", app::normalize_asin, kMaxBatchItems).value_or(into.asins);
       }},
      {"pause", kBatchPacing, false,
       seconds_schema("两项之间的停顿秒数（默认 8，上下随机浮动 50%）", app::kLongestBatchPauseSeconds),
       [](const Json& a, BrowserArguments& into) {
         // Limited to app::kLongestBatchPauseSeconds.
         into.pause_seconds = seconds_argument(a, "pause", app::kLongestBatchPauseSeconds).value_or(into.pause_seconds);
       }},
      {"restart_every", kBatchPacing, false,
       integer_schema("每个浏览器采集的项数，之后重启浏览器（默认 25；0 表示不重启）", 0),
       [](const Json& a, BrowserArguments& into) {
         // 0 is allowed; the size_t default goes through int64_t for integer_argument and back.
         into.restart_every = static_cast<std::size_t>(integer_argument(a, "restart_every", 0, kLargestInt)
                                                           .value_or(static_cast<std::int64_t>(into.restart_every)));
       }},
      {"run_dir", kResume, true, text_schema("要继续的批量运行目录（本服务器做过的 seller_sprite_batch 的 run_dir）"),
       [](const Json& a, BrowserArguments& into) {
         into.resume_dir = text_argument(a, "run_dir", visible_line_check).value_or("");
       }},
      {"headless", 0, false, boolean_schema("不显示浏览器窗口（默认 true；需要在窗口中完成验证时设为 false）", true),
       [](const Json& a, BrowserArguments& into) { into.headless = boolean_argument(a, "headless").value_or(true); }},
      {"timeout_ms", 0, false, integer_schema("页面导航超时（毫秒，默认 120000）", 1),
       [](const Json& a, BrowserArguments& into) {
         into.timeout_ms =
             static_cast<int>(integer_argument(a, "timeout_ms", 1, kLargestInt).value_or(into.timeout_ms));
       }},
  };
  return specs;
}

// A spec of group 0 is always taken; otherwise one shared bit is enough, so kMarket (4) is taken
// by groups kKeyword|kMarket (5), since 4 & 5 = 4.
bool takes(const ArgumentSpec& spec, unsigned groups) { return spec.group == 0 || (spec.group & groups) != 0; }

}  // namespace

Json browser_input_schema(unsigned groups) {
  // Unlisted arguments are refused by the schema.
  Json schema{{"type", "object"}, {"properties", Json::object()}, {"additionalProperties", false}};
  Json required = Json::array();
  for (const ArgumentSpec& spec : argument_specs()) {
    if (!takes(spec, groups)) continue;
    schema["properties"][spec.name] = spec.schema;
    if (spec.required) required.push_back(spec.name);
  }
  // A tool with no required argument gets no required key.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

BrowserArguments read_browser_arguments(const Json& arguments, unsigned groups) {
  // Unknown names are refused before any value is read.
  check_argument_names(arguments, browser_input_schema(groups));
  // The timeout's default comes from the scraper; the other fields keep the struct's defaults.
  BrowserArguments read{.timeout_ms = seller_sprite_legacy::scraping::SellerSpriteScraper::DEFAULT_TIMEOUT_MS};
  if (groups & kDoctorSearch) read.doctor_search = kDoctorKeyword;
  for (const ArgumentSpec& spec : argument_specs()) {
    if (takes(spec, groups)) spec.read(arguments, read);
  }
  // Exactly one list must be given: both empty or both filled throws, while keywords ["a"] with no
  // ASINs passes.
  if ((groups & kBatchItems) && read.keywords.empty() == read.asins.empty()) {
    throw ArgumentError("须给出 keywords 或 asins 之一");
  }
  return read;
}

}  // namespace ravik::mcp
