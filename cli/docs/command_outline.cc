/*
 * Turns a CLI11 command tree into the plain outline data that the completion scripts and the
 * manual page are written from. The private overloads recurse: each subcommand's words are its
 * parent's words plus its own name, so the root keeps an empty list and a nested command gets,
 * say, {"seller-sprite", "collect"}. command_text puts "ravik" before those words.
 */
#include "cli/docs/command_outline.h"

namespace ravik::cli::docs {
namespace {

OptionOutline outline_of(const CLI::Option& option) {
  // For a positional option, the name comes from get_name(true). An option counts as taking a
  // value only when CLI11 expects at least one item, so a plain flag gets false.
  OptionOutline outline{.names = {},
                        .positional = option.nonpositional() ? "" : option.get_name(true),
                        .takes_value = option.get_items_expected_max() > 0,
                        .description = option.get_description(),
                        .default_value = option.get_default_str()};
  // Short names come first, each with one dash, then long names with two. A positional option has
  // neither, so its names list stays empty.
  for (const std::string& name : option.get_snames()) outline.names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) outline.names.push_back("--" + name);
  return outline;
}

CommandOutline outline_of(const CLI::App& app, std::vector<std::string> words) {
  CommandOutline outline{
      .words = std::move(words), .description = app.get_description(), .options = {}, .subcommands = {}};
  for (const CLI::Option* option : app.get_options()) outline.options.push_back(outline_of(*option));
  // The filter overload lists every subcommand that was added, not only those a parse selected, so
  // the whole tree is outlined.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    std::vector<std::string> command_words = outline.words;
    command_words.push_back(command->get_name());
    outline.subcommands.push_back(outline_of(*command, std::move(command_words)));
  }
  return outline;
}

}  // namespace

CommandOutline outline_of(const CLI::App& app) { return outline_of(app, {}); }

std::string command_text(const CommandOutline& command) {
  std::string text = "ravik";
  for (const std::string& word : command.words) text += " " + word;
  return text;
}

}  // namespace ravik::cli::docs
