/*
 * Scans the arguments in order and reports only the first one that is not valid UTF-8. It names
 * the flag when the bad text is that flag's value.
 */
#include "cli/terminal/argument_text.h"

#include "app/text_checks.h"

namespace ravik::cli {

std::string command_line_encoding_problem(const std::vector<std::string_view>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const std::string problem = app::utf8_problem(argument);
    if (problem.empty()) continue;
    // "--flag=value", or "--flag value" after a flag that takes no "=".
    if (argument.starts_with("--") && argument.find('=') != std::string_view::npos) {
      const std::string_view flag = argument.substr(0, argument.find('='));
      if (app::utf8_problem(flag).empty()) {
        return "命令行参数 " + std::string(flag) + " 的值" + app::utf8_problem(argument.substr(flag.size() + 1));
      }
    } else if (i > 0 && arguments[i - 1].starts_with("-") && arguments[i - 1].find('=') == std::string_view::npos &&
               !argument.starts_with("-")) {
      return "命令行参数 " + std::string(arguments[i - 1]) + " 的值" + problem;
    }
    // Positions count from 1, excluding the program name.
    return "第 " + std::to_string(i + 1) + " 个命令行参数" + problem;
  }
  return "";
}

}  // namespace ravik::cli
