// The shipped skills as their folder holds them (name and description from
// each SKILL.md's front matter), and how a copy of a skill compares with the
// shipped version: which shipped files it lacks or changed, and what it holds
// besides them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ravik::app {

struct BundledSkill {
  std::string name;
  std::string description;
  std::filesystem::path folder;
};

struct SkillFrontMatter {
  std::string name;
  std::string description;
};

// The "name" and "description" of the front matter that opens a SKILL.md:
// lines of `key: value` between two "---" lines, a value optionally in
// single or double quotes. Throws std::invalid_argument naming what is
// missing.
[[nodiscard]] SkillFrontMatter read_front_matter(std::string_view text);

// The skill folders in `bundled_dir` (hidden entries passed over), sorted
// by name. Throws std::runtime_error when the folder is missing, an entry is
// no folder, or a skill's SKILL.md is unreadable, has no name or
// description, or names another folder.
[[nodiscard]] std::vector<BundledSkill> read_bundled_skills(const std::filesystem::path& bundled_dir);

struct CopyComparison {
  std::vector<std::string> changed_files;  // shipped files missing or different in the copy
  std::vector<std::string> extra_files;    // the copy's entries of names the shipped skill has not
};

// Compares the folder `copy` with the shipped folder `shipped`, file by
// file (contents, not times); symlinks in the copy are never followed.
// Paths are relative, with "/", sorted; an extra folder is named once.
[[nodiscard]] CopyComparison compare_with_shipped(const std::filesystem::path& shipped,
                                                  const std::filesystem::path& copy);

}  // namespace ravik::app
