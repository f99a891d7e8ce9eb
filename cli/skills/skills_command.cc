/*
 * Registers `skills list`, `skills install` and `skills upgrade`, all filling one SkillsFlags
 * record that request_of turns into an app::SkillsRequest. list prints the listings as JSON on
 * standard output and aligned lines on standard error. install and upgrade print their changes the
 * same way, then rethrow any failure the outcome carries.
 */
#include "cli/skills/skills_command.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/skills.h"
#include "cli/skills/skills_report.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/json_output.h"

namespace ravik::cli {
namespace {

struct SkillsFlags {
  std::string name;  // empty when not given
  std::string skills_dir;
  bool force = false;
};

app::SkillsRequest request_of(const SkillsFlags& flags) {
  // An empty name becomes nullopt, so a name given as "" acts like none. bundled_dir is always
  // left unset here.
  return {.skills_dir = flags.skills_dir,
          .name = flags.name.empty() ? std::nullopt : std::optional<std::string>(flags.name),
          .force = flags.force,
          .bundled_dir = std::nullopt};
}

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::cerr << line << '\n';
  // Flushing ties these lines to the point where they are written, before any later output.
  std::cerr << std::flush;
}

int list(const SkillsFlags& flags) {
  const std::vector<app::SkillListing> listings = app::list_skills(request_of(flags));
  Json listed = Json::array();
  for (const app::SkillListing& listing : listings) listed.push_back(app::listing_to_json(listing));
  print_json(listed);
  // The folder line shows the resolved skills directory, not the raw flag text.
  print_lines(listing_lines(listings, app::resolve_skills_dir(flags.skills_dir)));
  return kExitCompleted;
}

// Prints what an install or upgrade did, then fails with what stopped it.
int report(const app::SkillsOutcome& outcome) {
  Json changes = Json::array();
  for (const app::SkillChange& change : outcome.changes) changes.push_back(app::change_to_json(change));
  print_json(changes);
  print_lines(change_lines(outcome.changes));
  // Changes are printed before the rethrow, so work already done is shown even when a later skill
  // fails.
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  return kExitCompleted;
}

// The subcommand `name` with its flags: the skill's name (optional) and
// --skills-dir.
CLI::App* add_subcommand(CLI::App& skills, const char* name, const char* description, SkillsFlags& flags) {
  CLI::App* command = skills.add_subcommand(name, description);
  // The name is a positional argument; leaving it out means every shipped skill.
  command->add_option("name", flags.name, "随附技能的名称（默认：全部随附技能）");
  command->add_option("--skills-dir", flags.skills_dir, "存放技能文件夹的目录（默认：./.agents/skills）");
  return command;
}

}  // namespace

void add_skills_commands(CLI::App& app, CommandAction& action) {
  CLI::App* skills = app.add_subcommand("skills", "随附的 Agent 技能：查看、安装、升级");
  skills->require_subcommand(1);
  // Only the chosen subcommand's flags are parsed: they share one record.
  auto flags = std::make_shared<SkillsFlags>();

  add_subcommand(*skills, "list", "列出随附技能，以及是否已安装、是否与随附版本相同", *flags)
      ->callback([&action, flags] { action = [flags] { return list(*flags); }; });

  CLI::App* install = add_subcommand(*skills, "install", "安装随附技能（已安装的不改动，除非加 --force）", *flags);
  // Only install takes --force; list and upgrade leave it false.
  install->add_flag("--force", flags->force, "已安装的也换成随附版本（保留自己添加的文件）");
  install->callback([&action, flags] { action = [flags] { return report(app::install_skills(request_of(*flags))); }; });

  add_subcommand(*skills, "upgrade", "把已安装的随附技能换成随附版本（保留自己添加的文件）", *flags)
      ->callback([&action, flags] { action = [flags] { return report(app::upgrade_skills(request_of(*flags))); }; });
}

}  // namespace ravik::cli
