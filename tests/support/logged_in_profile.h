// Browser profiles that the stand-in site's demo account logged into, kept
// once a day per build tree, so that a test whose subject is not the login
// starts logged in instead of going through the login page again (every test
// process starts from a fresh profile). The stand-in's login cookie has a
// fixed value and lasts 30 days, so a kept profile serves every stand-in, on
// any port. A profile is kept by renaming a finished copy into place: a test
// copies a whole profile or none, and no browser ever runs on the kept one.
#pragma once

#include <filesystem>

namespace ravik::test_support {

class LoggedInProfiles {
 public:
  // The build tree's folder of kept profiles.
  LoggedInProfiles();
  explicit LoggedInProfiles(std::filesystem::path folder);

  // Replaces `profile_dir` with a copy of today's kept profile; false,
  // leaving `profile_dir` as it is, when none is kept yet.
  bool copy_to(const std::filesystem::path& profile_dir) const;

  // Keeps a copy of `profile_dir`, a profile just logged in whose browser
  // has closed, as today's profile, unless another test kept one first;
  // removes the profiles of earlier days.
  void keep(const std::filesystem::path& profile_dir) const;

 private:
  std::filesystem::path todays_profile() const;

  std::filesystem::path folder_;
};

}  // namespace ravik::test_support
