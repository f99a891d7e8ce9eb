/*
 * Registers `seller-sprite scenarios`. With no subcommand it lists every scenario; `show` prints
 * one scenario; `payload` turns parameter words into JSON and prints the request the scenario
 * would make. Parsed values live in records held by shared pointers. Callbacks run after parsing
 * and only store an action. The payload callback first hands the user config's site and period to
 * take_config_default for the flags that take them. Exceptions thrown by parse_parameters leave
 * through the stored action.
 */
#include "cli/lookups/scenario_commands.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/scenario_requests.h"
#include "cli/terminal/config_defaults.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/json_output.h"

namespace ravik::cli {
namespace {

// These defaults are what capture_default_str shows in the help.
struct PayloadFlags {
  std::string scenario_id;
  std::vector<std::string> parameters;
  std::string site = "us";
  std::string period = "30d";
  std::int64_t page_size = 50;
};

int print_list() {
  const std::vector<Json> scenarios = app::scenario_list();
  print_json(Json(scenarios));
  // The count goes to standard error so standard output stays pure JSON.
  std::cerr << "共 " << scenarios.size() << " 个场景\n";
  return kExitCompleted;
}

int print_scenario(const std::string& scenario_id) {
  print_json(app::scenario_details(scenario_id));
  return kExitCompleted;
}

// The request the scenario makes of these parameters: its paths, referer and body.
int print_request(const PayloadFlags& flags) {
  // An unknown scenario is named before any fault of the parameters.
  [[maybe_unused]] const Json known = app::scenario_details(flags.scenario_id);
  // The parameters are parsed only here, after the scenario is known to exist.
  print_json(app::scenario_request(flags.scenario_id, {.params = parse_parameters(flags.parameters),
                                                       .site = flags.site,
                                                       .period = flags.period,
                                                       .page_size = flags.page_size}));
  return kExitCompleted;
}

}  // namespace

Json parse_parameters(const std::vector<std::string>& words) {
  Json parameters = Json::object();
  for (const std::string& word : words) {
    // Only the first '=' splits the word, so the value may hold more: "q=a=b" gives key q and
    // value "a=b".
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      throw std::invalid_argument("参数 " + word + " 不是 key=value 或 key:=json 形式");
    }
    // The `equals > 0` test keeps "=x" from reading before the start of the word; that word then
    // fails on its empty key. ":=5" fails the same way.
    const bool is_json = equals > 0 && word[equals - 1] == ':';
    const std::string key = word.substr(0, is_json ? equals - 1 : equals);
    const std::string value = word.substr(equals + 1);
    if (key.empty()) throw std::invalid_argument("参数 " + word + " 缺少键名");
    if (!is_json) {
      // operator[] replaces a key given twice, so the last value wins.
      parameters[key] = value;
      continue;
    }
    // With allow_exceptions false, bad JSON yields a discarded value instead of a throw, so the
    // message can name the key. "size:=100" gives the number 100, "size=100" the string "100".
    Json parsed = Json::parse(value, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
      throw std::invalid_argument("参数 " + key + " 的值不是合法的 JSON：" + value);
    }
    parameters[key] = std::move(parsed);
  }
  return parameters;
}

void add_scenario_commands(CLI::App& seller_sprite, CommandAction& action) {
  CLI::App* scenarios = seller_sprite.add_subcommand("scenarios", "列出卖家精灵接口场景");
  // At most one of show or payload may be given; none means list.
  scenarios->require_subcommand(0, 1);

  auto show_id = std::make_shared<std::string>();
  CLI::App* show = scenarios->add_subcommand("show", "查看一个场景");
  show->add_option("scenario_id", *show_id, "场景 ID")->required();
  show->callback([&action, show_id] { action = [show_id] { return print_scenario(*show_id); }; });

  auto flags = std::make_shared<PayloadFlags>();
  CLI::App* payload = scenarios->add_subcommand("payload", "用 key=value 参数生成场景的请求");
  payload->add_option("scenario_id", flags->scenario_id, "场景 ID")->required();
  payload->add_option("parameters", flags->parameters, "请求参数：key=value（文本）或 key:=json（JSON 值）");
  // The site is the one the collector searches, checked alike; the API's
  // periods are more than the collector's, so any period code is passed on.
  payload->add_option("--site", flags->site, "站点代码")->transform(site_code())->capture_default_str();
  payload->add_option("--period", flags->period, "时间范围代码")->check(non_blank_text())->capture_default_str();
  // The upper bound is the int maximum even though the field is 64-bit.
  payload->add_option("--page-size", flags->page_size, "每页条数")
      ->check(integer_in_range(1, std::numeric_limits<int>::max()))
      ->capture_default_str();
  // The payload pointer belongs to the CLI11 tree, which outlives the callback. The user config is
  // read only when payload was chosen.
  payload->callback([&action, flags, payload] {
    const app::ConfigDefaults defaults = app::read_user_config();
    take_config_default(*payload, "--site", defaults.site, flags->site);
    take_config_default(*payload, "--period", defaults.period, flags->period);
    action = [flags] { return print_request(*flags); };
  });

  scenarios->callback([&action, scenarios] {
    // The list action is set only when no subcommand was given, so an action set by show or
    // payload stands.
    if (scenarios->get_subcommands().empty()) action = print_list;
  });
}

}  // namespace ravik::cli
