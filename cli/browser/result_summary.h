// A collector result for the person at the terminal and for the exit
// status: what came of the operation, in a few lines, and the status that
// the command ends with.
#pragma once

#include <string>

#include "app/outcome.h"
#include "cli/terminal/exit_codes.h"
#include "ravik/json.h"

namespace ravik::cli {

// The exit status of an operation that ended with `status`: kExitBlocked,
// kExitIncomplete for a partial one, kExitCompleted, and kExitError for a
// failed one. (An interrupted one ends with its signal's status, which the
// caller knows; kExitError here.)
ExitCode exit_code_of(app::OutcomeStatus status);

// A few lines for standard error: the outcome of `command` (`status`, as
// the operation decided it), its run directory and how many files are in
// it now (the result file too), and which sections are missing and why. A
// blocked run without a window (`headless`) also says how to get past the
// block: nobody could act in that browser; a login check that found nobody
// logged in with a window says how to log in. Ends with a line end.
std::string summarize_result(const std::string& command, app::OutcomeStatus status, const Json& result,
                             const std::string& run_dir, bool headless);

}  // namespace ravik::cli
