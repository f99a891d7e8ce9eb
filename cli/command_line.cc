#include "cli/command_line.h"

#include "cli/browser/trace_commands.h"
#include "cli/lookups/rufus_commands.h"
#include "cli/seller_sprite_commands.h"
#include "cli/skills/skills_command.h"
#include "cli/terminal/help_text.h"
#include "ravik/version.h"

namespace ravik::cli {

std::unique_ptr<CLI::App> make_command_line(CommandAction& action) {
  auto app = std::make_unique<CLI::App>("ravik：卖家精灵采集、接口场景与 Rufus 题库", "ravik");
  app->set_version_flag("--version", "ravik " + ravik::version::get_version(), "显示版本并退出");
  app->require_subcommand(1);
  add_seller_sprite_commands(*app, action);
  add_rufus_commands(*app, action);
  add_skills_commands(*app, action);
  add_trace_commands(*app, action);
  use_chinese_help(*app);
  return app;
}

}  // namespace ravik::cli
