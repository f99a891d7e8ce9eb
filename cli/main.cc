// Entry point of the `ravik` command: the command line, the version notice,
// and the mapping of every outcome to an exit status.
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/browser/trace_commands.h"
#include "cli/lookups/rufus_commands.h"
#include "cli/seller_sprite_commands.h"
#include "cli/terminal/argument_text.h"
#include "cli/terminal/command.h"
#include "cli/terminal/error_report.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/help_text.h"
#include "cli/terminal/standard_output.h"
#include "cli/terminal/usage_error.h"
#include "mcp/server.h"
#include "ravik/environment.h"
#include "ravik/shared/verwatch.h"
#include "ravik/version.h"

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

// `ravik mcp`: the server for AI agents, a front end of its own (mcp/).
CLI::App* add_mcp_command(CLI::App& app, CommandAction& action) {
  auto runs_dir = std::make_shared<std::string>("runs");
  CLI::App* mcp = app.add_subcommand("mcp", "作为 MCP 服务器运行（标准输入输出），供 AI 智能体调用");
  mcp->add_option("--runs-dir", *runs_dir, "各次运行目录所在的文件夹")->capture_default_str();
  mcp->callback([&action, runs_dir] {
    action = [runs_dir] { return ravik::mcp::serve_stdio({.runs_root = std::filesystem::absolute(*runs_dir)}); };
  });
  return mcp;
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

  CLI::App app{"ravik：卖家精灵采集、接口场景与 Rufus 题库", "ravik"};
  app.set_version_flag("--version", "ravik " + ravik::version::get_version(), "显示版本并退出");
  app.require_subcommand(1);
  CommandAction action;
  add_seller_sprite_commands(app, action);
  add_rufus_commands(app, action);
  add_trace_commands(app, action);
  const CLI::App* mcp = add_mcp_command(app, action);
  use_chinese_help(app);

  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      return finish_parse_error(app, error);
    }
    // Only a command that does real work pays for the check and shows its
    // hint; help, version and usage errors answer at once. The MCP server
    // never does: its client sees nothing of it and must not wait for it.
    if (!mcp->parsed()) notify_about_updates();
    return action();
  } catch (...) {
    return report_failure();
  }
}
