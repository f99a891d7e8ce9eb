// Playwright traces of the browser subcommands: the notice a traced run
// leaves on standard error, and `ravik trace show PATH`, which shows a
// run's trace in Playwright's viewer through the system Chromium
// (app/trace_viewer.h).
#pragma once

#include <filesystem>

#include <CLI/CLI.hpp>

#include "cli/terminal/command.h"

namespace ravik::cli {

void add_trace_commands(CLI::App& app, CommandAction& action);

// Tells on standard error where the trace of a run is and that it must not
// be passed around carelessly, or that it could not be saved there.
void report_trace(const std::filesystem::path& trace);

}  // namespace ravik::cli
