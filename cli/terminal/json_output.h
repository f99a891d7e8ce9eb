// Writing results as JSON text for people and scripts alike.
#pragma once

#include "app/result_file.h"
#include "ravik/json.h"

namespace ravik::cli {

// The text of the result files, on standard output too.
using app::to_pretty_json;

// Writes `to_pretty_json(value)` and a line end to standard output; throws
// StandardOutputError when it does not get there.
void print_json(const Json& value);

}  // namespace ravik::cli
