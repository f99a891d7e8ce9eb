#include "cli/terminal/flag_checks.h"

#include <string>

#include "app/text_checks.h"

namespace ravik::cli {

CLI::Validator non_blank_text() { return CLI::Validator(app::visible_line_problem, "非空文本"); }

CLI::Validator keyword_text() {
  return CLI::Validator(app::keyword_problem,
                        "不超过 " + std::to_string(app::kMaxKeywordCharacters) + " 个字符的非空文本");
}

CLI::Validator integer_in_range(std::int64_t min, std::int64_t max) {
  const auto check = [min, max](const std::string& value) { return app::integer_problem(value, min, max); };
  return CLI::Validator(check, app::integer_range_text(min, max));
}

CLI::Validator trend_tab_list() { return CLI::Validator(app::trend_tabs_problem, "all 或 " + app::known_trend_tabs()); }

}  // namespace ravik::cli
