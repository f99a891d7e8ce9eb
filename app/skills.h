// The agent skills shipped with ravik (folders in the Agent Skills layout:
// SKILL.md and its files) and their copies in a skills folder: which skills
// there are, whether each is installed as shipped, installing and upgrading
// them. A skill folder is only ever replaced whole, by a rename, so an agent
// reading it sees the old or the new copy, never a mix.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

struct SkillsRequest {
  // The folder holding the skill folders, as `ravik rufus questions` reads
  // it: "~" expanded; absent or empty: ./.agents/skills.
  std::optional<std::string> skills_dir;
  // One shipped skill by its name; absent: all of them.
  std::optional<std::string> name;
  // Install: replace a copy that is already installed too.
  bool force = false;
  // Where the shipped skills are; absent: bundled_skills_dir().
  std::optional<std::filesystem::path> bundled_dir;
};

enum class SkillState {
  not_installed,  // no folder of its name in the skills folder
  current,        // every shipped file is there as shipped
  changed,        // some shipped file is missing or differs
  occupied,       // its place holds a file or a symlink, not a folder
};

struct SkillListing {
  std::string name;
  std::string description;
  std::filesystem::path path;  // its place in the skills folder
  SkillState state = SkillState::not_installed;
  // Paths relative to the skill folder, sorted: shipped files whose copy is
  // missing or differs, and what the copy holds that the shipped skill has
  // not (a folder of such entries named once).
  std::vector<std::string> changed_files;
  std::vector<std::string> extra_files;
};

enum class SkillAction {
  installed,          // there was none; now there is the shipped copy
  reinstalled,        // install --force replaced the installed copy
  upgraded,           // upgrade replaced a copy that differed
  already_installed,  // install without --force left the copy alone
  up_to_date,         // upgrade found the copy as shipped
  not_installed,      // upgrade of all skills passed over one not installed
};

struct SkillChange {
  std::string name;
  std::filesystem::path path;
  SkillAction action = SkillAction::installed;
  // Of a replaced copy: the user's own entries carried into the new one,
  // and the shipped files whose changed copy was replaced.
  std::vector<std::string> kept_files;
  std::vector<std::string> restored_files;
};

// The changes made, in name order; `failure` is the error that stopped the
// operation at the skill after the last change (that skill is left as it
// was, the ones after it are not looked at).
struct SkillsOutcome {
  std::vector<SkillChange> changes;
  std::exception_ptr failure;
};

// As JSON objects for standard output: "name", "description", "path",
// "state" (the SkillState's name), "changed_files", "extra_files"; and
// "name", "path", "action" (the SkillAction's name), "kept_files",
// "restored_files".
[[nodiscard]] RAVIK_APP_EXPORT Json listing_to_json(const SkillListing& listing);
[[nodiscard]] RAVIK_APP_EXPORT Json change_to_json(const SkillChange& change);

// The shipped skills beside the running program: <prefix>/bin/ravik finds
// them in <prefix>/share/ravik/skills (the build tree keeps a copy at the
// same place relative to its program).
[[nodiscard]] RAVIK_APP_EXPORT std::filesystem::path bundled_skills_dir();

// The folder holding the skill folders for `skills_dir` (see SkillsRequest),
// as an absolute path.
[[nodiscard]] RAVIK_APP_EXPORT std::filesystem::path resolve_skills_dir(const std::optional<std::string>& skills_dir);

// Every shipped skill (or the named one) and the state of its copy. Throws
// std::runtime_error for an unknown name (listing the shipped ones) or
// shipped skills that cannot be read.
[[nodiscard]] RAVIK_APP_EXPORT std::vector<SkillListing> list_skills(const SkillsRequest& request);

// Puts each shipped skill (or the named one) that is not installed into the
// skills folder, which is made when missing (its parent must exist, unless
// it is the default under the working directory); with `force`, replaces
// installed copies too, keeping the user's own entries as upgrade does.
// Throws as list_skills, and std::runtime_error when the skills folder
// cannot be made or is not a folder.
[[nodiscard]] RAVIK_APP_EXPORT SkillsOutcome install_skills(const SkillsRequest& request);

// Replaces each installed shipped skill (or the named one) whose copy
// differs with the shipped version. The user's own entries (names the
// shipped version does not have) are carried into the new copy; changed
// shipped files are replaced. Throws as list_skills, and std::runtime_error
// when the named skill is not installed.
[[nodiscard]] RAVIK_APP_EXPORT SkillsOutcome upgrade_skills(const SkillsRequest& request);

}  // namespace ravik::app
