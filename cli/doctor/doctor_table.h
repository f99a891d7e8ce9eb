// The doctor report as the command shows it on standard error: a table of
// its lines in console markup.
#pragma once

#include <string>
#include <vector>

#include "app/doctor_report.h"

namespace ravik::cli {

using app::CheckLine;
using app::CheckStatus;

// The table as console markup (ravik::shared::Console), one text per line:
// a mark (✓, ✗, or – for not checked), group, name and detail in aligned
// columns, then a closing count. Failed lines are highlighted, lines not
// checked dimmed.
std::vector<std::string> table_markup(const std::vector<CheckLine>& lines);

}  // namespace ravik::cli
