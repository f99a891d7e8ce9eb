// The lines `ravik skills` shows on standard error: the state of each
// shipped skill, and what install or upgrade did to each.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/skills.h"

namespace ravik::cli {

// A line per skill (name and state in aligned columns), then the skills
// folder.
std::vector<std::string> listing_lines(const std::vector<app::SkillListing>& listings,
                                       const std::filesystem::path& skills_dir);

// A line per skill saying what was done, each followed by the user's files
// kept and the changed files restored, when there are any.
std::vector<std::string> change_lines(const std::vector<app::SkillChange>& changes);

}  // namespace ravik::cli
