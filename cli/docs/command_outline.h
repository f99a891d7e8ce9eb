// The command tree of `ravik` as plain data: each command's words, its
// description, its flags and positional arguments, and the commands under
// it. The completion scripts and the manual page are written from it.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace ravik::cli::docs {

struct OptionOutline {
  std::vector<std::string> names;  // "--site", "-h"; empty for a positional argument
  std::string positional;          // the positional argument's name, else empty
  bool takes_value = false;
  std::string description;
  std::string default_value;  // as the help shows it; empty when none is shown
};

struct CommandOutline {
  std::vector<std::string> words;  // {"seller-sprite", "collect"}; empty for `ravik` itself
  std::string description;
  std::vector<OptionOutline> options;
  std::vector<CommandOutline> subcommands;
};

// The outline of `app` and every command below it, in the order they were added.
CommandOutline outline_of(const CLI::App& app);

// "ravik seller-sprite collect": the command line that runs `command`.
std::string command_text(const CommandOutline& command);

}  // namespace ravik::cli::docs
