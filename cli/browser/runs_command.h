// `ravik seller-sprite runs`: the past runs in a runs folder, newest first,
// as a table on a terminal and as a JSON array otherwise (or with --json).
#pragma once

#include <CLI/CLI.hpp>

#include "cli/terminal/command.h"

namespace ravik::cli {

void add_runs_command(CLI::App& seller_sprite, CommandAction& action);

}  // namespace ravik::cli
