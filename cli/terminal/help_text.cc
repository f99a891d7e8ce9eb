#include "cli/terminal/help_text.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

constexpr const char* kOptionsHeading = "选项";
constexpr const char* kCommandsHeading = "命令";

// CLI11's names of value types, as the help shows them.
constexpr std::pair<std::string_view, std::string_view> kTypeNames[] = {
    {"TEXT", "文本"}, {"INT", "整数"}, {"UINT", "整数"}, {"FLOAT", "数"}, {"BOOLEAN", "是/否"}};

// CLI11's formatter with Chinese headings and value types, its columns
// lined up for Chinese text.
class ChineseFormatter : public CLI::Formatter {
 public:
  ChineseFormatter() {
    label("Usage", "用法");
    label("OPTIONS", kOptionsHeading);
    label("SUBCOMMAND", kCommandsHeading);
    label("SUBCOMMANDS", kCommandsHeading);
    label("Positionals", "位置参数");
    label("REQUIRED", "（必需）");
    label("Excludes", "不可同用");
    label("Needs", "需要");
    label("Env", "环境变量");
  }

  // The option's line, its description lined up by the columns a terminal
  // gives the text before it (two for a Chinese character), not its bytes.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    const std::string name = "  " + make_option_name(option, is_positional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    const std::string indent(get_column_width(), ' ');
    std::string line = name;
    if (!description.empty()) {
      const std::size_t used = display_width(name);
      line += used >= indent.size() ? "\n" + indent : std::string(indent.size() - used, ' ');
      for (const char c : description) {
        line += c;
        if (c == '\n') line += indent;
      }
    }
    return line + "\n";
  }

  // An option's value as its checks describe it, else by its type:
  // " 1 到 2147483647 之间的整数=120000", " 文本".
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text = CLI::Formatter::make_option_opts(option);
    for (const auto& [english, chinese] : kTypeNames) {
      const std::string word = " " + std::string(english);
      if (!text.starts_with(word)) continue;
      const std::string rest = text.substr(word.size());
      if (rest.starts_with(':')) return " " + rest.substr(1);
      if (rest.empty() || rest.starts_with('=') || rest.starts_with(' ')) return " " + std::string(chinese) + rest;
    }
    return text;
  }
};

void localize(CLI::App& app, const std::shared_ptr<CLI::FormatterBase>& formatter) {
  app.formatter(formatter);
  if (CLI::Option* help = app.get_help_ptr(); help != nullptr) help->description("显示本帮助并退出");
  for (CLI::Option* option : app.get_options([](CLI::Option*) { return true; })) {
    if (option->get_group() == "Options") option->group(kOptionsHeading);
  }
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    command->group(kCommandsHeading);
    localize(*command, formatter);
  }
}

}  // namespace

void use_chinese_help(CLI::App& root) { localize(root, std::make_shared<ChineseFormatter>()); }

}  // namespace ravik::cli
