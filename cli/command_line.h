// The whole command line of `ravik`: every command and flag with its
// Chinese help. The command parses with it, and the build writes the shell
// completions and the manual page from it.
#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "cli/terminal/command.h"

namespace ravik::cli {

// The commands of `ravik`; parsing a command line through it puts the
// chosen command into `action`, which must outlive the parser.
std::unique_ptr<CLI::App> make_command_line(CommandAction& action);

}  // namespace ravik::cli
