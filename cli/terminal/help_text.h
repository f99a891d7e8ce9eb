// The help texts of the command in Chinese: CLI11's headings, value types
// and the help flag's own description, for every command of the tree.
#pragma once

#include <CLI/CLI.hpp>

namespace ravik::cli {

// Gives `root` and every command under it the Chinese headings; call it
// once all commands and options are added.
void use_chinese_help(CLI::App& root);

}  // namespace ravik::cli
