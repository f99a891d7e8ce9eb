/*
 * Lists, installs and upgrades the shipped skills against one skills folder. Each public entry
 * point first narrows the shipped set with requested_skills and then resolves the target folder:
 * prepare_skills_dir does this for install and may create the folder, while list and upgrade only
 * resolve it. The skills are then walked in order; change_each keeps the changes made so far and
 * turns the first exception into SkillsOutcome::failure. For each skill, placement_of refuses a
 * file or symlink at its place, compare_installed reports changed and extra files, and
 * put_skill_folder writes the shipped folder while carrying the user's extra entries.
 */
#include "app/skills.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/internal/skill_catalog.h"
#include "app/internal/skill_folder.h"
#include "ravik/amazon_rufus/services/askpool_service.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// Puts '、' between names and nothing before the first, so {a, b} gives "a、b"; used only to list
// the shipped names in the unknown-skill message.
std::string listed_names(const std::vector<BundledSkill>& skills) {
  std::string names;
  for (const BundledSkill& skill : skills) names += (names.empty() ? "" : "、") + skill.name;
  return names;
}

// The shipped skills the request is about: all, or the one it names.
std::vector<BundledSkill> requested_skills(const SkillsRequest& request) {
  // Reads from the request's bundled_dir when given, otherwise from the folder beside the running
  // program; with no name, the whole list is returned as read.
  std::vector<BundledSkill> skills =
      read_bundled_skills(request.bundled_dir ? *request.bundled_dir : bundled_skills_dir());
  if (!request.name) return skills;
  for (BundledSkill& skill : skills) {
    // The match is moved out and returned alone, which is harmless because the rest of the vector
    // is discarded.
    if (skill.name == *request.name) return {std::move(skill)};
  }
  // Reached only when no shipped skill has the requested name; the message lists every shipped
  // name so the user can pick one.
  throw std::runtime_error("未知技能：" + *request.name + "（随附的技能：" + listed_names(skills) + "）");
}

// The skills folder of an install, made when missing: the default one with
// its parents under the working directory, one given by the user only when
// its parent exists, so that a mistyped path is not made.
fs::path prepare_skills_dir(const SkillsRequest& request) {
  // Uses the same resolution as list_skills and upgrade_skills, so all three operations agree on
  // the folder.
  const fs::path dir = resolve_skills_dir(request.skills_dir);
  std::error_code error;
  // Errors are absorbed into the status: an unreadable or missing path is neither a folder nor
  // existing, so the code goes on to the creation step, which reports the real failure.
  const fs::file_status status = fs::status(dir, error);
  if (fs::is_directory(status)) return dir;
  if (fs::exists(status)) throw std::runtime_error("技能目录 " + dir.string() + " 已存在，但不是文件夹");
  // An absent or empty skills_dir means the default place, whose missing parents may all be made;
  // a path the user gave needs an existing parent folder, so a mistyped parent is refused instead
  // of being created.
  const bool default_place = !request.skills_dir || request.skills_dir->empty();
  if (!default_place && !fs::is_directory(dir.parent_path(), error)) {
    throw std::runtime_error("无法建立技能目录 " + dir.string() + "：上级目录 " + dir.parent_path().string() +
                             " 不存在或不是文件夹");
  }
  // create_directories throws filesystem_error; it is rethrown as system_error with the same error
  // code and a message naming the skills folder.
  try {
    fs::create_directories(dir);
  } catch (const fs::filesystem_error& failure) {
    throw std::system_error(failure.code(), "无法建立技能目录 " + dir.string());
  }
  return dir;
}

// How the copy at `place` stands; throws when a file or a symlink takes
// its place.
enum class Placement { absent, folder };
Placement placement_of(const fs::path& place) {
  std::error_code error;
  // symlink_status looks at the entry itself, so a symlink, even one to a folder, is refused
  // rather than followed; a lookup that fails counts as absent.
  const fs::file_status status = fs::symlink_status(place, error);
  if (!fs::exists(status)) return Placement::absent;
  if (fs::is_symlink(status)) {
    throw std::runtime_error(place.string() + " 是符号链接，ravik 不会替换它：请先移走它，或换一个 --skills-dir");
  }
  if (!fs::is_directory(status)) {
    throw std::runtime_error(place.string() + " 已存在，但不是文件夹：请先移走它，或换一个 --skills-dir");
  }
  return Placement::folder;
}

// How the installed copy at `place` compares with the shipped skill.
CopyComparison compare_installed(const BundledSkill& skill, const fs::path& place) {
  try {
    return compare_with_shipped(skill.folder, place);
  } catch (const std::exception&) {
    // The read failure is kept as the nested cause under a message naming the place, so a reader
    // of the exception chain sees both the context and the reason.
    std::throw_with_nested(std::runtime_error("无法读取已安装的技能 " + place.string()));
  }
}

// What was done to the skill at `place` without copying a file.
SkillChange plain_change(const BundledSkill& skill, const fs::path& place, SkillAction action) {
  // Both file lists stay empty because nothing was copied over or kept.
  return {.name = skill.name, .path = place, .action = action, .kept_files = {}, .restored_files = {}};
}

// Replaces the copy at `place`, which compares with the shipped skill as
// `comparison` says, with the shipped skill, keeping the user's own entries.
SkillChange replace_copy(const BundledSkill& skill, const fs::path& place, CopyComparison comparison,
                         SkillAction action) {
  // The extra entries are used by put_skill_folder before they are moved into the result below;
  // swapping these two steps would hand it empty lists.
  put_skill_folder(skill.folder, place, comparison.extra_files);
  return {.name = skill.name,
          .path = place,
          .action = action,
          .kept_files = std::move(comparison.extra_files),
          .restored_files = std::move(comparison.changed_files)};
}

// Runs `change` for each skill in turn, stopping at the first failure.
template <typename Change>
SkillsOutcome change_each(const std::vector<BundledSkill>& skills, const fs::path& dir, Change&& change) {
  // failure stays null unless a skill throws; changes then holds one entry for each skill handled
  // before that.
  SkillsOutcome outcome;
  for (const BundledSkill& skill : skills) {
    try {
      // Each skill's place is its name under dir; the entry is pushed only after change returns,
      // so a throwing skill adds nothing.
      outcome.changes.push_back(change(skill, dir / skill.name));
    } catch (...) {
      // The first failure ends the loop, so later skills are not looked at; the caller decides
      // whether to rethrow.
      outcome.failure = std::current_exception();
      break;
    }
  }
  return outcome;
}

// Gives the fixed names used in the JSON "state" field; the return after the switch is reached
// only for a value outside the enumerators.
const char* state_name(SkillState state) {
  switch (state) {
    case SkillState::not_installed: return "not_installed";
    case SkillState::current: return "current";
    case SkillState::changed: return "changed";
    case SkillState::occupied: return "occupied";
  }
  return "occupied";
}

// Gives the fixed names used in the JSON "action" field; as with state_name, the final return
// covers only values outside the enumerators.
const char* action_name(SkillAction action) {
  switch (action) {
    case SkillAction::installed: return "installed";
    case SkillAction::reinstalled: return "reinstalled";
    case SkillAction::upgraded: return "upgraded";
    case SkillAction::already_installed: return "already_installed";
    case SkillAction::up_to_date: return "up_to_date";
    case SkillAction::not_installed: return "not_installed";
  }
  return "not_installed";
}

}  // namespace

Json listing_to_json(const SkillListing& listing) {
  return {{"name", listing.name},
          {"description", listing.description},
          {"path", listing.path.string()},
          {"state", state_name(listing.state)},
          {"changed_files", listing.changed_files},
          {"extra_files", listing.extra_files}};
}

Json change_to_json(const SkillChange& change) {
  return {{"name", change.name},
          {"path", change.path.string()},
          {"action", action_name(change.action)},
          {"kept_files", change.kept_files},
          {"restored_files", change.restored_files}};
}

fs::path bundled_skills_dir() {
  std::error_code error;
  // /proc/self/exe names the running executable on Linux; if it cannot be read, there is nothing
  // to locate the shipped skills from, so this throws.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "无法确定 ravik 程序所在的位置，找不到随附的技能");
  // The relative path from RAVIK_BUNDLED_SKILLS_FROM_PROGRAM is joined to the program's folder,
  // and lexically_normal folds any ".." segments without touching the filesystem.
  return (program.parent_path() / RAVIK_BUNDLED_SKILLS_FROM_PROGRAM).lexically_normal();
}

fs::path resolve_skills_dir(const std::optional<std::string>& skills_dir) {
  // Takes skills_root() from the service, makes it absolute against the working directory and
  // normalizes it, so every command prints the same form of the path.
  return fs::absolute(amazon_rufus::services::AskpoolService(skills_dir).skills_root()).lexically_normal();
}

std::vector<SkillListing> list_skills(const SkillsRequest& request) {
  const std::vector<BundledSkill> skills = requested_skills(request);
  // Nothing is created here: if the skills folder is missing, every skill simply lists as
  // not_installed.
  const fs::path dir = resolve_skills_dir(request.skills_dir);
  std::vector<SkillListing> listings;
  for (const BundledSkill& skill : skills) {
    SkillListing listing{.name = skill.name,
                         .description = skill.description,
                         .path = dir / skill.name,
                         .state = SkillState::not_installed,
                         .changed_files = {},
                         .extra_files = {}};
    std::error_code error;
    // A symlink at the skill's place, even one to a folder, is not a directory under
    // symlink_status, so it lists as occupied instead of being compared.
    const fs::file_status status = fs::symlink_status(listing.path, error);
    if (fs::is_directory(status)) {
      CopyComparison comparison = compare_installed(skill, listing.path);
      listing.changed_files = std::move(comparison.changed_files);
      listing.extra_files = std::move(comparison.extra_files);
      // Extra user entries do not affect the state; only shipped files that are missing or differ
      // make a copy changed.
      listing.state = listing.changed_files.empty() ? SkillState::current : SkillState::changed;
    } else if (fs::exists(status)) {
      listing.state = SkillState::occupied;
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

SkillsOutcome install_skills(const SkillsRequest& request) {
  const std::vector<BundledSkill> skills = requested_skills(request);
  // The folder is prepared before any skill is touched, and its errors are thrown directly rather
  // than recorded in the outcome.
  const fs::path dir = prepare_skills_dir(request);
  return change_each(skills, dir, [&request](const BundledSkill& skill, const fs::path& place) {
    // placement_of throws for a file or symlink at the place, and change_each records that as the
    // failure.
    if (placement_of(place) == Placement::absent) {
      put_skill_folder(skill.folder, place, {});
      return plain_change(skill, place, SkillAction::installed);
    }
    // Without force, an existing folder is reported and left alone, even if its files differ from
    // the shipped ones.
    if (!request.force) return plain_change(skill, place, SkillAction::already_installed);
    // With force, the comparison supplies both the user's entries to keep and the changed files
    // that are reported as restored.
    return replace_copy(skill, place, compare_installed(skill, place), SkillAction::reinstalled);
  });
}

SkillsOutcome upgrade_skills(const SkillsRequest& request) {
  const std::vector<BundledSkill> skills = requested_skills(request);
  // No folder is created, so upgrading into a missing skills folder reports every skill as
  // not_installed.
  const fs::path dir = resolve_skills_dir(request.skills_dir);
  // Only a named skill must already be installed; it is checked before any change so the error is
  // thrown, while a missing skill in an all-skills upgrade is passed over.
  if (request.name && placement_of(dir / *request.name) == Placement::absent) {
    throw std::runtime_error("技能 " + *request.name + " 尚未安装在 " + dir.string() +
                             "：请先执行 `ravik skills install " + *request.name + "`");
  }
  return change_each(skills, dir, [](const BundledSkill& skill, const fs::path& place) {
    if (placement_of(place) == Placement::absent) {
      return plain_change(skill, place, SkillAction::not_installed);
    }
    CopyComparison comparison = compare_installed(skill, place);
    // Extra user entries alone do not trigger a replacement; only missing or differing shipped
    // files do.
    if (comparison.changed_files.empty()) {
      return plain_change(skill, place, SkillAction::up_to_date);
    }
    return replace_copy(skill, place, std::move(comparison), SkillAction::upgraded);
  });
}

}  // namespace ravik::app
