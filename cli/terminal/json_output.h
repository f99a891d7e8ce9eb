// Writing results as JSON text for people and scripts alike, and the
// choice between that JSON and a readable summary on a terminal.
#pragma once

#include "app/result_file.h"
#include "ravik/json.h"

namespace ravik::cli {

// The text of the result files, on standard output too.
using app::to_pretty_json;

// Writes `to_pretty_json(value)` and a line end to standard output; throws
// StandardOutputError when it does not get there.
void print_json(const Json& value);

// True when a command's result goes to standard output as JSON: when it
// was asked for (--json), or when standard output is no terminal (a pipe or
// a file, read by a script). Else a person reads it, and a summary takes
// its place.
bool result_as_json(bool json_asked);

}  // namespace ravik::cli
