// The status of a collector result: the one place that reads a result's
// keys to tell a completed collection from a partial or a blocked one. A
// collection run decides its status here once, and so does each item of a
// batch.
#pragma once

#include "app/outcome.h"
#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

// True when the site stood in the way: a captcha was shown, nobody is
// logged in ("logged_in" false), or an error record carries the captcha or
// login code.
RAVIK_APP_EXPORT bool is_blocked(const Json& result);

// True when "missing_sections" names any section.
RAVIK_APP_EXPORT bool has_missing_sections(const Json& result);

// blocked when the site stood in the way, else partial when sections are
// missing, else completed.
RAVIK_APP_EXPORT OutcomeStatus collection_status(const Json& result);

}  // namespace ravik::app
