#include "cli/terminal/usage_error.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/terminal/closest_name.h"

namespace ravik::cli {
namespace {

// The deepest command the command line chose: the one whose flags and
// subcommands it was given.
const CLI::App& chosen_command(const CLI::App& root) {
  const CLI::App* command = &root;
  for (std::vector<CLI::App*> chosen = command->get_subcommands(); !chosen.empty();
       chosen = command->get_subcommands()) {
    command = chosen.back();
  }
  return *command;
}

// "ravik seller-sprite collect": the words that choose `command`.
std::string command_path(const CLI::App& command) {
  std::string path = command.get_name();
  for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

std::vector<std::string> subcommand_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

// The long flag names of `command` without their "--".
std::vector<std::string> flag_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back(name);
  }
  return names;
}

std::string names_listed(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
  return text;
}

// A word of the command line that no command took: an unknown flag, an
// unknown command or a value too many.
std::string unknown_word_text(const CLI::App& command, const std::string& word) {
  if (word.starts_with('-')) {
    const std::string flag = word.substr(0, word.find('='));
    const std::string typed = flag.substr(std::min(flag.find_first_not_of('-'), flag.size()));
    const std::string closest = closest_name(typed, flag_names(command));
    return "未知参数 " + flag + (closest.empty() ? "" : "，是否想用 --" + closest + "？");
  }
  const std::vector<std::string> commands = subcommand_names(command);
  if (commands.empty()) return "多余的参数 " + word + "（含空格的值须加引号）";
  const std::string closest = closest_name(word, commands);
  if (!closest.empty()) return "未知命令 " + word + "，是否想用 " + closest + "？";
  return "未知命令 " + word + "；可用的命令：" + names_listed(commands, "、");
}

// What a missing required flag, value or command is.
std::string missing_text(const CLI::App& command, const CLI::ParseError& error) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_required() && option->count() == 0) return "缺少必需的参数 " + option->get_name();
  }
  if (command.get_require_subcommand_min() > 0 && command.get_subcommands().empty()) {
    return command_path(command) + " 后须跟一个命令：" + names_listed(subcommand_names(command), "、");
  }
  return error.what();
}

// The words of `message` before and after `separator`, when it has it.
bool split_at(std::string_view message, std::string_view separator, std::string& before, std::string& after) {
  const std::size_t found = message.find(separator);
  if (found == std::string_view::npos) return false;
  before = message.substr(0, found);
  after = message.substr(found + separator.size());
  return true;
}

std::string problem_text(const CLI::App& root, const CLI::ParseError& error) {
  const CLI::App& command = chosen_command(root);
  // A word no command took is named before what it left missing: a
  // mistyped command leaves its parent without one.
  const bool incomplete = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  const std::vector<std::string> unknown = root.remaining(true);
  if ((incomplete || dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) && !unknown.empty()) {
    return unknown_word_text(command, unknown.front());
  }
  if (incomplete) return missing_text(command, error);
  std::string before;
  std::string after;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && split_at(error.what(), ":", before, after)) {
    return before + " 后缺少取值";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr &&
      split_at(error.what(), " excludes ", before, after)) {
    return before + " 与 " + after + " 不能同时使用";
  }
  std::string conversion;
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
      split_at(error.what(), "Could not convert: ", before, conversion) && split_at(conversion, " = ", before, after)) {
    return before + " 不接受取值 " + after;
  }
  return error.what();
}

}  // namespace

std::string usage_error_text(const CLI::App& root, const CLI::ParseError& error) {
  return "错误：" + problem_text(root, error) + "\n查看用法：" + command_path(chosen_command(root)) + " --help\n";
}

}  // namespace ravik::cli
