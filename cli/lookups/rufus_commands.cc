/*
 * Registers `rufus questions`. Its callback only stores an action, which runs later; the JSON list
 * of templates goes to standard output and the counts go to standard error.
 */
#include "cli/lookups/rufus_commands.h"

#include <iostream>
#include <memory>
#include <string>

#include "app/question_bank.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/json_output.h"

namespace ravik::cli {
namespace {

int print_questions(const std::string& skills_dir) {
  // With --skills-dir absent, the empty string is passed on as it is.
  const app::QuestionBank bank = app::load_question_bank(skills_dir);
  Json listed = Json::array();
  for (const auto& question_template : bank.templates) listed.push_back(app::template_to_json(question_template));
  print_json(listed);
  // The counts go to standard error so standard output holds only the JSON.
  std::cerr << "共 " << bank.templates.size() << " 个模板，" << bank.question_count << " 个问题\n";
  return kExitCompleted;
}

}  // namespace

void add_rufus_commands(CLI::App& app, CommandAction& action) {
  CLI::App* rufus = app.add_subcommand("rufus", "Amazon Rufus 题库");
  rufus->require_subcommand(1);
  // The option writes into a shared string so the value outlives this function and reaches the
  // deferred action.
  auto skills_dir = std::make_shared<std::string>();
  CLI::App* questions = rufus->add_subcommand("questions", "列出已安装 Skill 的默认题目模板");
  questions->add_option("--skills-dir", *skills_dir, "存放 ravik-amazon-rufus 的 Skill 目录（默认：./.agents/skills）");
  questions->callback([&action, skills_dir] { action = [skills_dir] { return print_questions(*skills_dir); }; });
}

}  // namespace ravik::cli
