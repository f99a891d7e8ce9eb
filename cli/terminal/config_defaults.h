// The user's defaults from config.toml put into a command's flags: a value
// of the file stands in for a flag only when the command line did not give
// that flag, so flags win over the file, and the file over the built-in
// defaults.
#pragma once

#include <optional>

#include <CLI/CLI.hpp>

#include "app/config_file.h"

namespace ravik::cli {

// Sets `target` to `value` when `value` is set, `command` has `flag` and the
// command line did not give it.
template <typename Value, typename Target>
void take_config_default(const CLI::App& command, const char* flag, const std::optional<Value>& value, Target& target) {
  const CLI::Option* option = command.get_option_no_throw(flag);
  if (value && option != nullptr && option->count() == 0) target = static_cast<Target>(*value);
}

}  // namespace ravik::cli
