/*
 * Builds ravik's command-line parser. make_command_line creates the top-level app, requires
 * exactly one subcommand, and lets each command group register its subcommands against the shared
 * action. Subcommand callbacks run during parsing and only store a closure in action, which the
 * caller runs afterwards. The mcp command serves on standard input and output unless --http gave
 * an address.
 */
#include "cli/command_line.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "cli/browser/trace_commands.h"
#include "cli/lookups/rufus_commands.h"
#include "cli/seller_sprite_commands.h"
#include "cli/skills/skills_command.h"
#include "cli/terminal/help_text.h"
#include "mcp/http_guard.h"
#include "mcp/server.h"
#include "ravik/version.h"

namespace ravik::cli {
namespace {

// `ravik mcp`: the server for AI agents, a front end of its own (mcp/),
// on standard input and output, or on HTTP with --http.
void add_mcp_command(CLI::App& app, CommandAction& action) {
  // Options write into shared strings so the action closure, which runs after this function has
  // returned, still holds their values.
  auto runs_dir = std::make_shared<std::string>("runs");
  auto http_address = std::make_shared<std::string>();
  CLI::App* mcp = app.add_subcommand("mcp", "作为 MCP 服务器运行（标准输入输出或本机 HTTP），供 AI 智能体调用");
  mcp->add_option("--runs-dir", *runs_dir, "各次运行目录所在的文件夹")->capture_default_str();
  mcp->add_option("--http", *http_address,
                  "改用 Streamable HTTP，监听本机地址，如 127.0.0.1:8765（端口 0 为任一空闲端口）")
      ->check([](const std::string& address) {
        // CLI11 takes an empty string as acceptance; the parser's invalid_argument message becomes
        // the reported error.
        try {
          ravik::mcp::parse_listen_address(address);
          return std::string();
        } catch (const std::invalid_argument& refused) {
          return std::string(refused.what());
        }
      });
  mcp->callback([&action, runs_dir, http_address] {
    action = [runs_dir, http_address] {
      // Made absolute when the action runs, so a relative --runs-dir resolves against the current
      // directory at that moment.
      const ravik::mcp::ServerSettings settings{.runs_root = std::filesystem::absolute(*runs_dir)};
      if (http_address->empty()) return ravik::mcp::serve_stdio(settings);
      return ravik::mcp::serve_http(settings, *http_address);
    };
  });
}

}  // namespace

std::unique_ptr<CLI::App> make_command_line(CommandAction& action) {
  auto app = std::make_unique<CLI::App>("ravik：卖家精灵采集、接口场景与 Rufus 题库", "ravik");
  app->set_version_flag("--version", "ravik " + ravik::version::get_version(), "显示版本并退出");
  app->require_subcommand(1);
  add_seller_sprite_commands(*app, action);
  add_rufus_commands(*app, action);
  add_skills_commands(*app, action);
  add_trace_commands(*app, action);
  add_mcp_command(*app, action);
  use_chinese_help(*app);
  return app;
}

}  // namespace ravik::cli
