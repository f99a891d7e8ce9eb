/*
 * Wraps the checks of app/text_checks.h as CLI11 validators, each paired with a Chinese
 * description of what the flag accepts, which CLI11 shows in help and errors.
 */
#include "cli/terminal/flag_checks.h"

#include <string>
#include <utility>

#include "app/text_checks.h"

namespace ravik::cli {

CLI::Validator non_blank_text() { return CLI::Validator(app::visible_line_problem, "非空文本"); }

CLI::Validator keyword_text() {
  return CLI::Validator(app::keyword_problem,
                        "不超过 " + std::to_string(app::kMaxKeywordCharacters) + " 个字符的非空文本");
}

// This check may rewrite the value it checks, as the site and period checks may; given with
// transform(), that rewrite becomes the option's value.
CLI::Validator asin_text() { return CLI::Validator(app::normalize_asin, "10 位字母与数字的 ASIN，或商品链接"); }

CLI::Validator web_address() { return CLI::Validator(app::url_problem, "http:// 或 https:// 网址"); }

CLI::Validator site_code() { return CLI::Validator(app::normalize_site, app::known_sites() + " 之一"); }

CLI::Validator period_code() { return CLI::Validator(app::normalize_period, app::known_periods() + " 之一"); }

CLI::Validator one_of(std::vector<std::string> choices) {
  std::string described;
  // Choices are joined with "、" and nothing before the first, so {"a", "b"} gives "a、b 之一".
  for (const std::string& choice : choices) described += (described.empty() ? "" : "、") + choice;
  // The lambda owns the moved list, so the validator keeps its choices; the description was built
  // before the move.
  const auto check = [choices = std::move(choices)](const std::string& value) {
    return app::choice_problem(value, choices);
  };
  return CLI::Validator(check, described + " 之一");
}

CLI::Validator seconds_up_to(double max_seconds) {
  const auto check = [max_seconds](const std::string& value) { return app::seconds_problem(value, max_seconds); };
  return CLI::Validator(check, app::seconds_range_text(max_seconds));
}

CLI::Validator integer_in_range(std::int64_t min, std::int64_t max) {
  const auto check = [min, max](const std::string& value) { return app::integer_problem(value, min, max); };
  return CLI::Validator(check, app::integer_range_text(min, max));
}

CLI::Validator trend_tab_list() { return CLI::Validator(app::trend_tabs_problem, "all 或 " + app::known_trend_tabs()); }

}  // namespace ravik::cli
