// The shipped skills and their copies, without a terminal: the skills of
// the source tree read and installed, a copy changed by its user, upgraded
// and forced, and the places an install must refuse (nothing half-written).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/internal/skill_catalog.h"
#include "app/internal/skill_folder.h"
#include "app/question_bank.h"
#include "app/skills.h"
#include "ravik/shared/file_io.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using shared::read_file;

// The build tree's copy beside this program, at the same place as beside the
// build's ravik.
const fs::path kShippedSkills = bundled_skills_dir();
const std::string kRufus = "ravik-amazon-rufus";
// The shipped file that tests overwrite to make an installed copy differ from the shipped one.
const std::string kTemplates = "data/question_templates.json";

// Makes the parent folders first so a test can write deep paths in a fresh tree; binary mode keeps
// the content byte for byte.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The names in `dir`, hidden ones included, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  // directory_iterator skips "." and ".." but keeps names that start with a dot, so any leftover
  // entry makes a comparison fail.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The message of `failure` and of each cause it carries.
std::string messages(const std::exception_ptr& failure) {
  std::string text;
  // The lambda receives itself as an argument in order to recurse, since a lambda cannot name
  // itself; each level appends what() and then descends into the nested cause.
  const auto add = [&text](const std::exception& error, const auto& self) -> void {
    text += std::string(error.what()) + "\n";
    try {
      // Throws the nested cause only when error carries one; otherwise it returns and the
      // recursion ends.
      std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
      self(cause, self);
    }
  };
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    add(error, add);
  }
  return text;
}

template <typename Operation>
std::string failure_of(Operation&& operation) {
  // Collects every message of whatever operation throws, one per line with a trailing newline; if
  // nothing is thrown, the test fails and an empty string is returned.
  try {
    operation();
  } catch (...) {
    return messages(std::current_exception());
  }
  ADD_FAILURE() << "no failure";
  return "";
}

// A folder that its owner cannot write to any more: read-only by its mode
// and, for root, whom a mode does not stop, immutable. Given back when it
// goes, so that the test's folder can be removed.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
    // Leaving only read and search bits for the owner stops an ordinary user from creating entries
    // in the folder.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not stopped by mode bits, so for root the immutable flag is added too, but only
    // after the current flags have been read so they can be restored.
    if (::geteuid() == 0 && flags(FS_IOC_GETFLAGS, original_flags_)) {
      int immutable = original_flags_ | FS_IMMUTABLE_FL;
      // immutable_ records whether setting the flag worked; only then does the destructor restore
      // original_flags_.
      immutable_ = flags(FS_IOC_SETFLAGS, immutable);
    }
  }
  ~UnwritableFolder() {
    // The immutable flag is cleared before the mode is reset, because an immutable inode refuses
    // permission changes as well.
    if (immutable_) flags(FS_IOC_SETFLAGS, original_flags_);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // Whether a folder can indeed not be made in it.
  bool holds() const {
    const fs::path probe = folder_ / "probe";
    // Tries a real mkdir: if it fails, the folder is unwritable; if it succeeds, neither measure
    // worked, and the probe is removed again.
    if (::mkdir(probe.c_str(), 0700) != 0) return true;
    ::rmdir(probe.c_str());
    return false;
  }

 private:
  // Gets or sets the folder's inode flags (FS_IOC_GETFLAGS, FS_IOC_SETFLAGS).
  bool flags(unsigned long request, int& value) const {
    // O_DIRECTORY makes open fail on anything but a folder; the descriptor is closed whether or
    // not the ioctl succeeded.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ioctl(fd, request, &value) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  }

  fs::path folder_;
  int original_flags_ = 0;
  bool immutable_ = false;
};

class SkillsTest : public testing::Test {
 protected:
  SkillsRequest request(std::optional<std::string> name = std::nullopt, bool force = false) const {
    // Every request points at the test's own skills folder and at the shipped skills beside this
    // program, so results do not depend on the working directory.
    return {.skills_dir = skills_.string(), .name = std::move(name), .force = force, .bundled_dir = kShippedSkills};
  }
  // The actions of the outcome's changes; a failure fails the test.
  static std::vector<std::string> actions(const SkillsOutcome& outcome) {
    // The failure is reported, but the changes made before it are still returned and checked.
    if (outcome.failure) ADD_FAILURE() << messages(outcome.failure);
    return actions_done(outcome);
  }
  // Used where a failure is expected, so the failure is not reported here.
  static std::vector<std::string> actions_done(const SkillsOutcome& outcome) {
    std::vector<std::string> names;
    // Goes through change_to_json so the names checked are the ones actually written to output.
    for (const SkillChange& change : outcome.changes) names.push_back(change_to_json(change).at("action"));
    return names;
  }
  std::string state_of(const std::string& name) const {
    return listing_to_json(list_skills(request(name)).at(0)).at("state");
  }

  test_support::TempDir temp_;
  // Declared after temp_, and members initialize in declaration order, so temp_.path() is ready
  // when this is built.
  const fs::path skills_ = temp_.path() / "skills";
  const fs::path rufus_ = skills_ / kRufus;
};

TEST_F(SkillsTest, ShippedSkillsAreReadAndInstalledTemplatesLoad) {
  const std::vector<BundledSkill> shipped = read_bundled_skills(kShippedSkills);
  // Two shipped skills are expected, in the order read_bundled_skills returns them; adding a skill
  // changes these checks.
  ASSERT_EQ(shipped.size(), 2u);
  EXPECT_EQ(shipped[0].name, kRufus);
  EXPECT_EQ(shipped[1].name, "ravik-seller-sprite");
  for (const BundledSkill& skill : shipped) EXPECT_FALSE(skill.description.empty()) << skill.name;

  fs::create_directory(skills_);
  EXPECT_EQ(actions(install_skills(request())), (std::vector<std::string>{"installed", "installed"}));
  EXPECT_EQ(entries(skills_), (std::vector<std::string>{kRufus, "ravik-seller-sprite"}));
  // Loading the question bank from the installed copy checks that the installed files are usable,
  // not just present.
  const QuestionBank bank = load_question_bank(skills_.string());
  EXPECT_GE(bank.templates.size(), 5u);
  for (const auto& question_template : bank.templates) EXPECT_FALSE(question_template.questions.empty());
  EXPECT_EQ(state_of(kRufus), "current");
}

TEST_F(SkillsTest, FrontMatterFieldsAndFaults) {
  struct Case {
    const char* label;
    std::string text;
    std::string name_or_error;
  };
  // Each case expects either the parsed name or the exact invalid_argument message, both held in
  // name_or_error; the third case checks that an indented name under another key is not taken.
  for (const Case& c : {
           Case{"plain", "---\nname: a-skill\ndescription: 做什么\n---\n# body\n", "a-skill"},
           Case{"quoted and CRLF", "---\r\nname: \"a-skill\"\r\ndescription: '做: 什么'\r\n---\r\n", "a-skill"},
           Case{"other keys and indented lines",
                "---\nlicense: MIT\nmetadata:\n  name: no\nname: a\ndescription: d\n---", "a"},
           Case{"no front matter", "# a-skill\n", "SKILL.md 不以 --- 开头的 front matter 开始"},
           Case{"not closed", "---\nname: a\ndescription: d\n", "SKILL.md 的 front matter 没有以 --- 结束"},
           Case{"no name", "---\ndescription: d\n---\n", "SKILL.md 的 front matter 缺少 name"},
           Case{"no description", "---\nname: a\ndescription:\n---\n", "SKILL.md 的 front matter 缺少 description"},
       }) {
    SCOPED_TRACE(c.label);
    try {
      EXPECT_EQ(read_front_matter(c.text).name, c.name_or_error);
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), c.name_or_error);
    }
  }
}

TEST_F(SkillsTest, InstallLeavesAChangedCopyAloneUnlessForcedAndKeepsTheUsersFiles) {
  ASSERT_EQ(actions(install_skills(request(kRufus))), std::vector<std::string>{"installed"});
  // Changes a shipped file and adds one of the user's own, so the copy differs and a forced
  // install has something to keep.
  write(rufus_ / kTemplates, "{\"items\": []}");
  write(rufus_ / "notes.md", "my notes");

  EXPECT_EQ(actions(install_skills(request(kRufus))), std::vector<std::string>{"already_installed"});
  EXPECT_EQ(read_file(rufus_ / kTemplates), "{\"items\": []}");

  const SkillsOutcome forced = install_skills(request(kRufus, /*force=*/true));
  EXPECT_EQ(actions(forced), std::vector<std::string>{"reinstalled"});
  EXPECT_EQ(read_file(rufus_ / kTemplates), read_file(kShippedSkills / kRufus / kTemplates));
  EXPECT_EQ(read_file(rufus_ / "notes.md"), "my notes");
  // Only the changed shipped file counts as restored; notes.md is carried over as a kept file.
  EXPECT_EQ(forced.changes.at(0).restored_files, std::vector<std::string>{kTemplates});
  EXPECT_EQ(entries(skills_), std::vector<std::string>{kRufus});  // no temporary folder left
}

TEST_F(SkillsTest, UpgradeRestoresShippedFilesAndCarriesTheUsersOwnOnes) {
  ASSERT_EQ(actions(install_skills(request())).size(), 2u);
  // Covers each kind of difference: a changed file, a deleted shipped file, a new file inside a
  // shipped folder, a whole new folder and a symlink.
  write(rufus_ / kTemplates, "changed");
  fs::remove(rufus_ / "SKILL.md");
  write(rufus_ / "data" / "my_templates.json", "mine");
  write(rufus_ / "drafts" / "a.md", "draft");
  fs::create_symlink("SKILL.md", rufus_ / "link");

  const SkillListing listed = list_skills(request(kRufus)).at(0);
  EXPECT_EQ(listed.state, SkillState::changed);
  EXPECT_EQ(listed.changed_files, (std::vector<std::string>{"SKILL.md", kTemplates}));
  // A new folder is named once as "drafts", while a new file inside the shipped data folder is
  // named by its own path; the symlink counts as an extra entry.
  EXPECT_EQ(listed.extra_files, (std::vector<std::string>{"data/my_templates.json", "drafts", "link"}));

  const SkillsOutcome upgraded = upgrade_skills(request());
  // Only the changed skill is replaced; the other is untouched since install, so it is up_to_date.
  EXPECT_EQ(actions(upgraded), (std::vector<std::string>{"upgraded", "up_to_date"}));
  EXPECT_EQ(upgraded.changes.at(0).kept_files, listed.extra_files);
  EXPECT_EQ(read_file(rufus_ / kTemplates), read_file(kShippedSkills / kRufus / kTemplates));
  EXPECT_EQ(read_file(rufus_ / "SKILL.md"), read_file(kShippedSkills / kRufus / "SKILL.md"));
  EXPECT_EQ(read_file(rufus_ / "data" / "my_templates.json"), "mine");
  EXPECT_EQ(read_file(rufus_ / "drafts" / "a.md"), "draft");
  // The symlink is carried over as a link to the same target, not as a copy of SKILL.md.
  EXPECT_EQ(fs::read_symlink(rufus_ / "link"), "SKILL.md");
  EXPECT_EQ(state_of(kRufus), "current");
  EXPECT_EQ(entries(skills_), (std::vector<std::string>{kRufus, "ravik-seller-sprite"}));
}

TEST_F(SkillsTest, AnUpgradeThatCannotCarryTheUsersFilesLeavesTheOldCopy) {
  ASSERT_EQ(actions(install_skills(request(kRufus))), std::vector<std::string>{"installed"});
  write(rufus_ / kTemplates, "changed");
  // A FIFO is a user entry that the upgrade cannot carry, so the replacement has to fail.
  ASSERT_EQ(::mkfifo((rufus_ / "pipe").c_str(), 0600), 0);

  const SkillsOutcome upgraded = upgrade_skills(request(kRufus));
  ASSERT_TRUE(upgraded.failure);
  // rfind at position 0 checks that the first message starts with this text; causes follow on
  // later lines.
  EXPECT_EQ(messages(upgraded.failure).rfind("无法保留自己的文件 " + (rufus_ / "pipe").string() + "\n", 0), 0u)
      << messages(upgraded.failure);
  // The changed file survives and no other entry appears beside the copy, showing the old copy was
  // left whole.
  EXPECT_EQ(read_file(rufus_ / kTemplates), "changed");
  EXPECT_EQ(entries(skills_), std::vector<std::string>{kRufus});
}

TEST_F(SkillsTest, UpgradePassesOverSkillsNotInstalledButRefusesANamedOne) {
  // Upgrading all skills when there is no skills folder reports each as not_installed and creates
  // nothing.
  EXPECT_EQ(actions(upgrade_skills(request())), (std::vector<std::string>{"not_installed", "not_installed"}));
  EXPECT_FALSE(fs::exists(skills_));
  EXPECT_EQ(failure_of([&] { (void)upgrade_skills(request(kRufus)); }),
            "技能 ravik-amazon-rufus 尚未安装在 " + skills_.string() +
                "：请先执行 `ravik skills install ravik-amazon-rufus`\n");
}

TEST_F(SkillsTest, PlacesThatCannotTakeASkillAreRefusedWithNothingWritten) {
  struct Case {
    const char* label;
    std::string name;
    std::function<void()> prepare;
    std::optional<std::string> skills_dir;  // default: skills_
    std::string message;
  };
  const fs::path missing_parent = temp_.path() / "no" / "such";
  const fs::path file = temp_.path() / "file";
  // Each case starts from a cleared tree, records the skills folder's entries, and expects install
  // to fail with the exact message while changing none of those entries.
  for (const Case& c : {
           Case{"unknown skill", "rufus", [] {}, std::nullopt,
                "未知技能：rufus（随附的技能：ravik-amazon-rufus、ravik-seller-sprite）\n"},
           Case{"missing parent", kRufus, [] {}, (missing_parent / "skills").string(),
                "无法建立技能目录 " + (missing_parent / "skills").string() + "：上级目录 " + missing_parent.string() +
                    " 不存在或不是文件夹\n"},
           Case{"skills folder is a file", kRufus, [&] { write(file, "x"); }, file.string(),
                "技能目录 " + file.string() + " 已存在，但不是文件夹\n"},
           Case{"a file in the skill's place", kRufus, [&] { write(rufus_, "x"); }, std::nullopt,
                rufus_.string() + " 已存在，但不是文件夹：请先移走它，或换一个 --skills-dir\n"},
           Case{"a symlink in the skill's place", kRufus,
                [&] {
                  fs::create_directories(skills_ / "elsewhere");
                  fs::create_directory_symlink("elsewhere", rufus_);
                },
                std::nullopt, rufus_.string() + " 是符号链接，ravik 不会替换它：请先移走它，或换一个 --skills-dir\n"},
       }) {
    SCOPED_TRACE(c.label);
    // Clears what earlier cases prepared so they cannot affect this one.
    fs::remove_all(skills_);
    fs::remove_all(file);
    c.prepare();
    const std::vector<std::string> before = fs::exists(skills_) ? entries(skills_) : std::vector<std::string>{};
    SkillsRequest install = request(c.name);
    if (c.skills_dir) install.skills_dir = c.skills_dir;
    EXPECT_EQ(failure_of([&] {
                const SkillsOutcome outcome = install_skills(install);
                // A failure recorded in the outcome is rethrown, so per-skill refusals and thrown
                // errors are checked the same way.
                if (outcome.failure) std::rethrow_exception(outcome.failure);
              }),
              c.message);
    // The parent of missing_parent must still not exist, so the refused user path created nothing
    // above it.
    EXPECT_FALSE(fs::exists(missing_parent.parent_path()));
    EXPECT_EQ(fs::exists(skills_) ? entries(skills_) : std::vector<std::string>{}, before);
  }
}

TEST_F(SkillsTest, ASkillsFolderThatCannotBeWrittenKeepsItsCopies) {
  ASSERT_EQ(actions(install_skills(request(kRufus))), std::vector<std::string>{"installed"});
  write(rufus_ / kTemplates, "changed");
  const UnwritableFolder unwritable(skills_);
  // Here neither the mode nor the flag may stop this user, and the test is skipped rather than
  // passing for the wrong reason.
  if (!unwritable.holds()) GTEST_SKIP() << "no way here to keep this user from writing to a folder";

  const SkillsOutcome installed = install_skills(request());
  // The present skill is reported already_installed; the next skill needs a temporary folder
  // inside the unwritable folder, and that is where it fails.
  EXPECT_EQ(actions_done(installed), std::vector<std::string>{"already_installed"});
  ASSERT_TRUE(installed.failure);
  EXPECT_EQ(messages(installed.failure).rfind("无法在 " + skills_.string() + " 中建立临时文件夹: ", 0), 0u)
      << messages(installed.failure);

  const SkillsOutcome upgraded = upgrade_skills(request(kRufus));
  ASSERT_TRUE(upgraded.failure);
  // Upgrade fails at its only skill, so no change is recorded and the changed file stays as it
  // was.
  EXPECT_TRUE(upgraded.changes.empty());
  EXPECT_EQ(read_file(rufus_ / kTemplates), "changed");
  EXPECT_EQ(entries(skills_), std::vector<std::string>{kRufus});
}

TEST_F(SkillsTest, SwapInTwoRenamesPutsTheNewCopyInPlaceOrTheOldOneBack) {
  write(rufus_ / "old", "old");
  write(temp_.path() / "new" / "new", "new");
  // The current folder is moved aside within the same parent and the new one is renamed into
  // place; the returned path is where the old copy went.
  const fs::path aside = swap_in_two_renames(temp_.path() / "new", rufus_);
  EXPECT_EQ(entries(rufus_), std::vector<std::string>{"new"});
  EXPECT_EQ(entries(aside), std::vector<std::string>{"old"});
  EXPECT_EQ(aside.parent_path(), skills_);

  fs::remove_all(aside);
  // With a source that does not exist, the swap fails and the current copy ends up back in its
  // place.
  EXPECT_NE(failure_of([&] {
              (void)swap_in_two_renames(temp_.path() / "gone", rufus_);
            }).find("无法把新的副本换到 " + rufus_.string()),
            std::string::npos);
  EXPECT_EQ(entries(rufus_), std::vector<std::string>{"new"});
  EXPECT_EQ(entries(skills_), std::vector<std::string>{kRufus});
}

}  // namespace
}  // namespace ravik::app
