/*
 * Checks LoggedInProfiles against a private folder in a temporary directory. The tests cover
 * copying when nothing is kept, and replacing a whole profile with the first one kept on the same
 * day. They also check that symlinks are preserved, that no draft is left behind, and that a
 * profile from an earlier day is discarded.
 */
#include "tests/support/logged_in_profile.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ravik::test_support {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Members are initialised in declaration order, so folder and the profiles built on it exist only
// after temp does.
class LoggedInProfilesTest : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path folder = temp.path() / "kept";
  LoggedInProfiles profiles{folder};
  fs::path test_profile = temp.path() / "config" / "seller_sprite" / "browser_profile";
};

TEST_F(LoggedInProfilesTest, NothingKeptLeavesTheTestsProfileAlone) {
  write(test_profile / "Default" / "Cookies", "logged out");
  EXPECT_FALSE(profiles.copy_to(test_profile));
  EXPECT_EQ(read(test_profile / "Default" / "Cookies"), "logged out");
}

TEST_F(LoggedInProfilesTest, AKeptProfileReplacesTheTestsWholeProfileAndTheFirstKeptStays) {
  const fs::path first = temp.path() / "first";
  write(first / "Default" / "Cookies", "first login");
  // A relative link target, checked below to arrive in the copy as a link.
  fs::create_directory_symlink("Default", first / "Alias");
  const fs::path second = temp.path() / "second";
  write(second / "Default" / "Cookies", "second login");
  profiles.keep(first);
  // This second keep loses the rename, so the copy below must hold the first login.
  profiles.keep(second);  // a test that logged in at the same time

  write(test_profile / "Stale" / "file", "from before");
  ASSERT_TRUE(profiles.copy_to(test_profile));
  EXPECT_EQ(read(test_profile / "Default" / "Cookies"), "first login");
  EXPECT_FALSE(fs::exists(test_profile / "Stale"));
  EXPECT_TRUE(fs::is_symlink(test_profile / "Alias"));
  // Only today's profile may remain in the folder; the losing draft must have been removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a draft was left";
}

TEST_F(LoggedInProfilesTest, AProfileOfAnEarlierDayIsNeitherUsedNorKept) {
  // A date this far back never equals today's name, so copy_to ignores it and keep removes it.
  write(folder / "logged-in-20000101" / "Default" / "Cookies", "expired login");
  EXPECT_FALSE(profiles.copy_to(test_profile));

  const fs::path fresh = temp.path() / "fresh";
  write(fresh / "Default" / "Cookies", "fresh login");
  profiles.keep(fresh);
  EXPECT_FALSE(fs::exists(folder / "logged-in-20000101"));
  ASSERT_TRUE(profiles.copy_to(test_profile));
  EXPECT_EQ(read(test_profile / "Default" / "Cookies"), "fresh login");
}

}  // namespace
}  // namespace ravik::test_support
