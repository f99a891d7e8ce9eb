// `ravik skills list|install|upgrade`: the agent skills shipped with ravik
// in a skills folder (default ./.agents/skills, as `ravik rufus questions`
// reads it).
#pragma once

#include <CLI/CLI.hpp>

#include "cli/terminal/command.h"

namespace ravik::cli {

void add_skills_commands(CLI::App& app, CommandAction& action);

}  // namespace ravik::cli
