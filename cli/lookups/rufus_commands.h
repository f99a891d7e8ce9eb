// `ravik rufus questions`: the default Rufus question templates of the
// installed skill.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/terminal/command.h"

namespace ravik::cli {

void add_rufus_commands(CLI::App& app, CommandAction& action);

}  // namespace ravik::cli
