// What the command says of a command line it did not understand, in
// Chinese: the unknown command or flag with the closest known one, the
// missing one, the refused value, and where the help is.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace ravik::cli {

// The message of `error`, met while parsing the command line of `root`
// ("错误：未知参数 --keywrod，是否想用 --keyword？" and a line naming
// the help of the command given). `error` is not a help or version request.
std::string usage_error_text(const CLI::App& root, const CLI::ParseError& error);

}  // namespace ravik::cli
