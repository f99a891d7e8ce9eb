#include "cli/terminal/json_output.h"

#include "cli/terminal/standard_output.h"

namespace ravik::cli {

void print_json(const Json& value) { write_standard_output(to_pretty_json(value) + '\n'); }

}  // namespace ravik::cli
