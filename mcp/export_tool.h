// seller_sprite_export: a run's record lists as CSV files or one workbook,
// as `ravik seller-sprite export` makes them. Only a run directory made
// through this server is exported, into its own export/ folder, so an
// agent writes nowhere else; the files written are then served as that
// run's resources.
#pragma once

#include "mcp/run_files.h"
#include "ravik/json.h"

namespace ravik::mcp {

// The tool's input and output schemas.
Json export_input_schema();
Json export_output_schema();

// The tool result of an export with `arguments`: bad arguments, a run
// directory this server did not make, or a failed export give an error
// result with the command's message.
Json run_export_tool(const Json& arguments, const RunFiles& run_files);

}  // namespace ravik::mcp
