// The manual page ravik(1) in roff (man macros), written from the
// command's outline: every command with its description, flags and
// arguments, then the configuration file, the environment and the exit
// statuses.
#pragma once

#include <string>

#include "cli/docs/command_outline.h"

namespace ravik::cli::docs {

// The page of `root` for release `version`.
std::string man_page(const CommandOutline& root, const std::string& version);

}  // namespace ravik::cli::docs
