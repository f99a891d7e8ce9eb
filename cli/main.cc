// Entry point of the `ravik` command: the command line, the version notice,
// and the mapping of every outcome to an exit status.
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/config_file.h"
#include "cli/command_line.h"
#include "cli/terminal/argument_text.h"
#include "cli/terminal/command.h"
#include "cli/terminal/error_report.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/standard_output.h"
#include "cli/terminal/usage_error.h"
#include "ravik/environment.h"
#include "ravik/shared/verwatch.h"

namespace {

using namespace ravik::cli;

// RAVIK_NO_UPDATE_CHECK, when set and not empty, turns the version notice off.
void notify_about_updates() {
  if (ravik::environment::variable("RAVIK_NO_UPDATE_CHECK")) return;
  ravik::shared::verwatch::check_and_notify();
}

// Shows the failure being handled, with its causes, on standard error;
// answers kExitError.
int report_failure() {
  std::cerr << describe_failure(std::current_exception()) << std::flush;
  return kExitError;
}

// A help or version request, or a usage error: the help and version texts
// are results (standard output, checked), usage errors go in our words to
// standard error.
int finish_parse_error(const CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::Success*>(&error) == nullptr) {
    std::cerr << usage_error_text(app, error) << std::flush;
    return kExitUsage;
  }
  std::ostringstream out;
  app.exit(error, out, std::cerr);
  write_standard_output(out.view());
  return kExitCompleted;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away is a failed write (EPIPE), reported like any
  // other, not a signal that ends the command without a word.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    claim_standard_descriptors();
  } catch (...) {
    return report_failure();
  }

  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::string problem = command_line_encoding_problem(arguments); !problem.empty()) {
    std::cerr << "错误：" << problem << '\n' << std::flush;
    return kExitUsage;
  }

  CommandAction action;
  const std::unique_ptr<CLI::App> command_line = make_command_line(action);
  CLI::App& app = *command_line;

  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      return finish_parse_error(app, error);
    } catch (const ravik::app::ConfigFileError& error) {
      std::cerr << "错误：" << error.what() << '\n' << std::flush;
      return kExitUsage;
    }
    // Only a command that does real work pays for the check and shows its
    // hint; help, version and usage errors answer at once. The MCP server
    // never does: its client sees nothing of it and must not wait for it.
    if (!app.got_subcommand("mcp")) notify_about_updates();
    return action();
  } catch (...) {
    return report_failure();
  }
}
