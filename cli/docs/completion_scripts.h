// The shell completions of `ravik` for bash and zsh, written from the
// command's outline: commands after commands, flags after "-", file names
// for a flag's value and for positional arguments.
#pragma once

#include <string>

#include "cli/docs/command_outline.h"

namespace ravik::cli::docs {

// The script for /usr/share/bash-completion/completions/ravik. It needs
// nothing of the bash-completion package: sourced alone, it registers the
// function _ravik for `ravik`.
std::string bash_completion(const CommandOutline& root);

// The script for a zsh function folder (file name _ravik), with the
// descriptions of commands and flags.
std::string zsh_completion(const CommandOutline& root);

}  // namespace ravik::cli::docs
