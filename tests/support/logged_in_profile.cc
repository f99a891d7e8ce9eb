/*
 * Keeps at most one logged-in browser profile per UTC day in a folder, named with the prefix and
 * the date, and copies it into a test's configuration. keep writes a draft named for this process
 * and renames it into place, so a reader sees a whole profile or none. It then prunes the profiles
 * of other days. copy_to replaces a test's profile only when today's profile exists.
 */
#include "tests/support/logged_in_profile.h"

#include <unistd.h>

#include <ctime>
#include <string>
#include <system_error>

namespace ravik::test_support {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeptPrefix = "logged-in-";
// copy_symlinks copies links as links instead of following them.
constexpr auto kCopyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

}  // namespace

LoggedInProfiles::LoggedInProfiles() : folder_(RAVIK_TEST_PROFILES) {}

LoggedInProfiles::LoggedInProfiles(fs::path folder) : folder_(std::move(folder)) {}

fs::path LoggedInProfiles::todays_profile() const {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &utc);
  return folder_ / (std::string(kKeptPrefix) + day);
}

bool LoggedInProfiles::copy_to(const fs::path& profile_dir) const {
  const fs::path kept = todays_profile();
  if (!fs::is_directory(kept)) return false;
  fs::remove_all(profile_dir);
  fs::create_directories(profile_dir.parent_path());
  fs::copy(kept, profile_dir, kCopyOptions);
  return true;
}

void LoggedInProfiles::keep(const fs::path& profile_dir) const {
  const fs::path kept = todays_profile();
  const fs::path draft = kept.string() + ".draft-" + std::to_string(::getpid());
  fs::create_directories(folder_);
  fs::remove_all(draft);
  fs::copy(profile_dir, draft, kCopyOptions);
  std::error_code kept_first;  // another test renamed its copy into place
  // Renaming onto a non-empty directory fails, so the first profile renamed into place stays.
  fs::rename(draft, kept, kept_first);
  if (kept_first) fs::remove_all(draft);

  std::error_code ignored;  // the profiles of earlier days; other tests' drafts stay
  for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
    const std::string name = entry.path().filename().string();
    // Drafts contain a '.' and are therefore skipped.
    if (name.starts_with(kKeptPrefix) && name.find('.') == std::string::npos && entry.path() != kept) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace ravik::test_support
