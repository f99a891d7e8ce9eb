#include "cli/command_line.h"

#include <filesystem>
#include <memory>
#include <string>

#include "cli/browser/trace_commands.h"
#include "cli/lookups/rufus_commands.h"
#include "cli/seller_sprite_commands.h"
#include "cli/skills/skills_command.h"
#include "cli/terminal/help_text.h"
#include "mcp/server.h"
#include "ravik/version.h"

namespace ravik::cli {
namespace {

// `ravik mcp`: the server for AI agents, a front end of its own (mcp/).
void add_mcp_command(CLI::App& app, CommandAction& action) {
  auto runs_dir = std::make_shared<std::string>("runs");
  CLI::App* mcp = app.add_subcommand("mcp", "作为 MCP 服务器运行（标准输入输出），供 AI 智能体调用");
  mcp->add_option("--runs-dir", *runs_dir, "各次运行目录所在的文件夹")->capture_default_str();
  mcp->callback([&action, runs_dir] {
    action = [runs_dir] { return ravik::mcp::serve_stdio({.runs_root = std::filesystem::absolute(*runs_dir)}); };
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
