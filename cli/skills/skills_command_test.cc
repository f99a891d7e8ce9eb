// `ravik skills` through the built command, with the skills it finds beside
// it in the build tree: installed where `ravik rufus questions` reads them,
// a changed copy listed, left alone and upgraded, and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/terminal/exit_codes.h"
#include "ravik/shared/file_io.h"
#include "tests/support/cli_test_support.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using process::ProcessResult;
using testing_support::run_ravik;
using testing_support::stdout_json;
using testing_support::TempDir;

const std::string kRufus = "ravik-amazon-rufus";

class SkillsCommandTest : public testing::Test {
 protected:
  ProcessResult ravik(const std::vector<std::string>& args) {
    // Every run gets the temporary config folder and runs with the temporary folder as its working
    // directory, so the default .agents/skills lands inside it.
    return run_ravik(args, temp_.path() / "config", temp_.path());
  }
  // The field `key` of each object of the JSON list printed.
  static std::vector<std::string> field_of_each(const ProcessResult& result, const std::string& key) {
    std::vector<std::string> values;
    // at() throws when an entry lacks `key`, and that fails the test.
    for (const Json& entry : stdout_json(result)) values.push_back(entry.at(key));
    return values;
  }

  TempDir temp_;
};

TEST_F(SkillsCommandTest, InstalledSkillsAreWhereRufusQuestionsLooks) {
  struct Case {
    const char* label;
    std::vector<std::string> skills_dir_flag;
    fs::path skills_dir;
  };
  // The space in the folder name checks that paths with spaces pass through.
  const fs::path own = temp_.path() / "own skills";
  fs::create_directory(own);
  // One case has no flag and expects the default folder; the other passes --skills-dir pointing at
  // an empty folder.
  for (const Case& c : {Case{"default folder under the working directory", {}, temp_.path() / ".agents" / "skills"},
                        Case{"an empty folder of its own", {"--skills-dir", own.string()}, own}}) {
    SCOPED_TRACE(c.label);
    // The flag words go after the subcommand words.
    const auto with_flag = [&c](std::vector<std::string> args) {
      args.insert(args.end(), c.skills_dir_flag.begin(), c.skills_dir_flag.end());
      return args;
    };
    const ProcessResult installed = ravik(with_flag({"skills", "install"}));
    ASSERT_EQ(installed.exit_code, kExitCompleted) << installed.err;
    // Both shipped skills are installed, the rufus skill first.
    EXPECT_EQ(field_of_each(installed, "action"), (std::vector<std::string>{"installed", "installed"}));
    EXPECT_EQ(installed.err, "已安装 ravik-amazon-rufus → " + (c.skills_dir / kRufus).string() +
                                 "\n已安装 ravik-seller-sprite → " + (c.skills_dir / "ravik-seller-sprite").string() +
                                 "\n");

    const ProcessResult questions = ravik(with_flag({"rufus", "questions"}));
    ASSERT_EQ(questions.exit_code, kExitCompleted) << questions.err;
    // The rufus skill's templates must be readable from the same folder; at least five are
    // expected.
    EXPECT_GE(stdout_json(questions).size(), 5u);

    const ProcessResult listed = ravik(with_flag({"skills", "list"}));
    ASSERT_EQ(listed.exit_code, kExitCompleted) << listed.err;
    EXPECT_EQ(field_of_each(listed, "state"), (std::vector<std::string>{"current", "current"}));
    // The listing's last stderr line names the folder in use.
    EXPECT_NE(listed.err.find("技能目录：" + c.skills_dir.string() + "\n"), std::string::npos) << listed.err;
  }
}

TEST_F(SkillsCommandTest, AChangedCopyIsListedLeftAloneAndUpgraded) {
  const fs::path rufus = temp_.path() / ".agents" / "skills" / kRufus;
  // Only the rufus skill is installed, so the seller-sprite skill stays absent.
  ASSERT_EQ(ravik({"skills", "install", kRufus}).exit_code, kExitCompleted);
  // Overwriting a shipped file marks the copy as changed; notes.md adds a file of the user's own.
  std::ofstream(rufus / "data" / "question_templates.json") << "{\"items\": []}";
  std::ofstream(rufus / "notes.md") << "mine";

  const ProcessResult listed = ravik({"skills", "list"});
  // rfind at position 0 tests only the prefix, so the trailing folder line is not compared. The
  // names are padded to the widest name plus two spaces.
  EXPECT_EQ(listed.err.rfind("ravik-amazon-rufus   已安装，与随附版本不同：data/question_templates.json；"
                             "另有自己的文件：notes.md\n"
                             "ravik-seller-sprite  未安装\n",
                             0),
            0u)
      << listed.err;

  // Without --force an installed skill is left as it is, and the command still succeeds.
  const ProcessResult left_alone = ravik({"skills", "install", kRufus});
  EXPECT_EQ(left_alone.exit_code, kExitCompleted);
  EXPECT_EQ(left_alone.err,
            "ravik-amazon-rufus 已安装，未改动（重新安装用 --force，升级用 ravik skills upgrade "
            "ravik-amazon-rufus）\n");

  // Upgrade restores the changed file and keeps notes.md; the uninstalled skill is skipped without
  // failing.
  const ProcessResult upgraded = ravik({"skills", "upgrade"});
  EXPECT_EQ(upgraded.exit_code, kExitCompleted);
  EXPECT_EQ(upgraded.err,
            "已升级 ravik-amazon-rufus → " + rufus.string() +
                "\n  保留了自己的文件：notes.md"
                "\n  恢复为随附版本：data/question_templates.json"
                "\nravik-seller-sprite 未安装，跳过（安装用 ravik skills install ravik-seller-sprite）\n");
  EXPECT_EQ(ravik({"rufus", "questions"}).exit_code, kExitCompleted);
  // The user's own file must survive the upgrade byte for byte.
  EXPECT_EQ(shared::read_file(rufus / "notes.md"), "mine");
}

TEST_F(SkillsCommandTest, RefusalsSayWhyInChinese) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : {
           // An unknown name and an upgrade of a skill not yet installed both end with kExitError
           // and nothing on standard output.
           Case{{"skills", "install", "rufus"},
                "错误：未知技能：rufus（随附的技能：ravik-amazon-rufus、ravik-seller-sprite）\n"},
           Case{{"skills", "upgrade", kRufus},
                "错误：技能 ravik-amazon-rufus 尚未安装在 " + (temp_.path() / ".agents" / "skills").string() +
                    "：请先执行 `ravik skills install ravik-amazon-rufus`\n"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult result = ravik(c.args);
    EXPECT_EQ(result.exit_code, kExitError);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
  }
  // A missing subcommand is a usage error.
  EXPECT_EQ(ravik({"skills"}).exit_code, kExitUsage);
  // None of these refusals may create the skills folder.
  EXPECT_FALSE(fs::exists(temp_.path() / ".agents"));
}

}  // namespace
}  // namespace ravik::cli
