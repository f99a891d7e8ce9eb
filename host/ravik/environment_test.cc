#include "ravik/environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "ravik/config.h"
#include "tests/support/other_user_id.h"
#include "tests/support/scoped_environment_variable.h"

namespace ravik {
namespace {

using ScopedEnv = test_support::ScopedEnvironmentVariable;

// A user id that the password database does not know.
constexpr uid_t STRANGER = 3999999;

// Runs `body` in a child process (through a death test) without HOME and
// under a user id without a password entry; the child prints the message of
// the std::exception that `body` throws and exits 0, or exits 1 when nothing
// is thrown.
#define EXPECT_FAILURE_WITHOUT_HOME(body, message)                \
  EXPECT_EXIT(                                                    \
      {                                                           \
        const ScopedEnv no_home("HOME", nullptr);                 \
        if (!test_support::take_user_id(STRANGER)) std::_Exit(2); \
        try {                                                     \
          body;                                                   \
        } catch (const std::exception& error) {                   \
          std::fputs(error.what(), stderr);                       \
          std::_Exit(0);                                          \
        }                                                         \
        std::_Exit(1);                                            \
      },                                                          \
      ::testing::ExitedWithCode(0), message)

TEST(EnvironmentVariableTest, EmptyValuesCountAsUnset) {
  {
    const ScopedEnv empty("RAVIK_ENVIRONMENT_TEST", "");
    EXPECT_EQ(environment::variable("RAVIK_ENVIRONMENT_TEST"), std::nullopt);
  }
  {
    const ScopedEnv unset("RAVIK_ENVIRONMENT_TEST", nullptr);
    EXPECT_EQ(environment::variable("RAVIK_ENVIRONMENT_TEST"), std::nullopt);
  }
  const ScopedEnv blank("RAVIK_ENVIRONMENT_TEST", " ");
  EXPECT_EQ(environment::variable("RAVIK_ENVIRONMENT_TEST"), " ");
}

TEST(EnvironmentVariableTest, NoHomeAnywhereIsAClearFailure) {
  ASSERT_EQ(::getpwuid(STRANGER), nullptr);
  if (const auto reason = test_support::why_user_id_cannot_be_taken(STRANGER)) GTEST_SKIP() << *reason;
  EXPECT_FAILURE_WITHOUT_HOME(environment::home_directory(), "无法确定用户主目录：未设置 HOME.*uid 3999999");
  EXPECT_FAILURE_WITHOUT_HOME(
      {
        const ScopedEnv no_config_dir("RAVIK_CONFIG_DIR", nullptr);
        (void)config::CONFIG_DIR();
      },
      "^无法确定配置目录，请设置 HOME 或 RAVIK_CONFIG_DIR$");
}

// The cases that compare with the home in the password database, which a
// user id without an entry there does not have.

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr) GTEST_SKIP() << "user id " << ::getuid() << " has no entry in the password database";
    database_home_ = entry->pw_dir;
  }

  std::filesystem::path database_home_;
};

TEST_F(EnvironmentTest, HomeComesFromThePasswordDatabaseWhenHomeIsUnsetOrEmpty) {
  {
    const ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(environment::home_directory(), "/some/home");
  }
  {
    const ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(environment::home_directory(), database_home_);
  }
  const ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(environment::home_directory(), database_home_);
  EXPECT_EQ(environment::home_directory_of(::getpwuid(::getuid())->pw_name), database_home_);
  EXPECT_EQ(environment::home_directory_of("no-such-user-of-ravik"), std::nullopt);
}

// CONFIG_DIR is read once per process, so each case runs in a child.
TEST_F(EnvironmentTest, ConfigDirWithoutHome) {
  EXPECT_EXIT(
      {
        const ScopedEnv empty_home("HOME", "");
        const ScopedEnv no_config_dir("RAVIK_CONFIG_DIR", nullptr);
        std::_Exit(config::CONFIG_DIR() == database_home_ / ".config" / "ravik" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        const ScopedEnv empty_home("HOME", "");
        const ScopedEnv config_dir("RAVIK_CONFIG_DIR", "/elsewhere");
        std::_Exit(config::CONFIG_DIR() == "/elsewhere" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ravik
