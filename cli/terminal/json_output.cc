/*
 * Writes a value as pretty JSON text, and picks when results go out as JSON.
 */
#include "cli/terminal/json_output.h"

#include <unistd.h>

#include "cli/terminal/standard_output.h"

namespace ravik::cli {

void print_json(const Json& value) { write_standard_output(to_pretty_json(value) + '\n'); }

bool result_as_json(bool json_asked) { return json_asked || ::isatty(STDOUT_FILENO) != 1; }

}  // namespace ravik::cli
