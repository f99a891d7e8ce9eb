// The doctor's configuration checks on a configuration directory made by
// the test: the profile's mode, a profile held by a running browser, and
// the version cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/internal/doctor_configuration.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

// A pid above any the kernel hands out (pid_max is at most 2^22).
constexpr const char* kNeverRunningPid = "99999999";

// CONFIG_DIR is read once per process, so every case shares this one.
class DoctorConfigurationTest : public testing::Test {
 protected:
  // The temporary directory, and the variable pointing RAVIK_CONFIG_DIR at it, are created once
  // for the suite. They live on the heap so that they outlast each case.
  static void SetUpTestSuite() {
    config_ = new test_support::TempDir();
    config_dir_variable_ = new test_support::ScopedEnvironmentVariable("RAVIK_CONFIG_DIR", config_->path().string());
  }
  // The variable is dropped before the directory it names is deleted.
  static void TearDownTestSuite() {
    delete config_dir_variable_;
    config_dir_variable_ = nullptr;
    delete config_;
    config_ = nullptr;
  }
  // Clears the profile area and the version cache so each case starts without anything an earlier
  // case left behind.
  void SetUp() override {
    fs::remove_all(config_->path() / "seller_sprite");
    fs::remove(config_->path() / "pypi_version_cache.json");
  }

  // Uses the same host name the code under test sees, so a lock built from it counts as this
  // machine's.
  static std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
  }

  // The line named `name` of check_configuration's answer.
  static CheckLine line_named(const ConfigurationReport& report, std::string_view name) {
    for (const CheckLine& line : report.lines) {
      if (line.name == name) return line;
    }
    // A missing line fails the test but still returns a default line, so the caller's checks can
    // run.
    ADD_FAILURE() << "no line " << name;
    return {};
  }

  static test_support::TempDir* config_;
  static test_support::ScopedEnvironmentVariable* config_dir_variable_;
};

test_support::TempDir* DoctorConfigurationTest::config_ = nullptr;
test_support::ScopedEnvironmentVariable* DoctorConfigurationTest::config_dir_variable_ = nullptr;

TEST_F(DoctorConfigurationTest, ProfileModeAndLockDecideTheProfileLines) {
  // Each case sets the profile's mode and an optional lock, then expects both lines' statuses,
  // profile_free and a piece of each detail. A lock naming this test's own pid is held by a
  // running process, and kNeverRunningPid is never live. A lock from "elsewhere" is stale even
  // with a live pid, because the host differs.
  const struct {
    const char* name;
    fs::perms mode;
    std::optional<std::string> lock_owner;  // where SingletonLock points
    CheckStatus profile_status;
    CheckStatus lock_status;
    bool free;
    std::string profile_part;  // of the profile line's detail
    std::string lock_part;     // of the lock line's detail
  } cases[] = {
      {"owner-only, no lock", fs::perms::owner_all, std::nullopt, CheckStatus::ok, CheckStatus::ok, true,
       "（权限 0700）", "没有浏览器在使用"},
      {"readable by others", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, std::nullopt,
       CheckStatus::failed, CheckStatus::ok, true, "的权限是 0744，应为 0700（其中保存着登录信息）；请运行 chmod 700",
       "没有浏览器在使用"},
      {"held by this running process", fs::perms::owner_all, host_name() + "-" + std::to_string(::getpid()),
       CheckStatus::ok, CheckStatus::failed, false, "（权限 0700）",
       "正被进程 " + std::to_string(::getpid()) + " 的浏览器使用"},
      {"lock of an ended process", fs::perms::owner_all, host_name() + "-" + kNeverRunningPid, CheckStatus::ok,
       CheckStatus::ok, true, "（权限 0700）", "留有已结束进程的锁 " + host_name() + "-" + kNeverRunningPid},
      {"lock of another machine", fs::perms::owner_all, "elsewhere-" + std::to_string(::getpid()), CheckStatus::ok,
       CheckStatus::ok, true, "（权限 0700）", "留有已结束进程的锁 elsewhere-" + std::to_string(::getpid())},
  };
  const SellerSpriteScraper scraper;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile is rebuilt for each case so a lock or mode from the previous case does not carry
    // over.
    fs::remove_all(scraper.profile_dir);
    fs::create_directories(scraper.profile_dir);
    fs::permissions(scraper.profile_dir, c.mode);
    // The symbolic link need not point at anything that exists; only its target text is read.
    if (c.lock_owner) fs::create_symlink(*c.lock_owner, scraper.profile_dir / "SingletonLock");

    const ConfigurationReport report = check_configuration(&scraper);
    const CheckLine profile = line_named(report, "浏览器配置目录");
    const CheckLine lock = line_named(report, "配置目录占用");
    EXPECT_EQ(profile.status, c.profile_status) << profile.detail;
    EXPECT_EQ(lock.status, c.lock_status) << lock.detail;
    EXPECT_EQ(report.profile_free, c.free);
    EXPECT_NE(profile.detail.find(scraper.profile_dir.string()), std::string::npos) << profile.detail;
    EXPECT_NE(profile.detail.find(c.profile_part), std::string::npos) << profile.detail;
    EXPECT_NE(lock.detail.find(c.lock_part), std::string::npos) << lock.detail;
    // Without a lock the line has no lock_owner fact, so value() yields the empty string that the
    // unset case expects.
    EXPECT_EQ(lock.facts.value("lock_owner", ""), c.lock_owner.value_or("")) << lock.facts.dump();
  }
}

TEST_F(DoctorConfigurationTest, MissingProfileAndBrokenCacheAreReported) {
  // SetUp removed the profile, so this case sees it missing. With no lock to read, the profile
  // still counts as free.
  const SellerSpriteScraper scraper;
  // A temporary ofstream writes and closes the file before check_configuration reads it.
  std::ofstream(config_->path() / "pypi_version_cache.json") << "{not json";
  const ConfigurationReport report = check_configuration(&scraper);
  EXPECT_EQ(line_named(report, "CONFIG_DIR").status, CheckStatus::ok);
  const CheckLine profile = line_named(report, "浏览器配置目录");
  EXPECT_EQ(profile.status, CheckStatus::failed);
  EXPECT_NE(profile.detail.find("ravik seller-sprite login"), std::string::npos) << profile.detail;
  EXPECT_TRUE(report.profile_free);
  const CheckLine cache = line_named(report, "版本缓存");
  EXPECT_EQ(cache.status, CheckStatus::failed);
  EXPECT_NE(cache.detail.find("不是 JSON"), std::string::npos) << cache.detail;

  // Any parseable JSON passes; the cache's fields are not checked.
  std::ofstream(config_->path() / "pypi_version_cache.json") << R"({"latest_version": "1.0", "checked_at": 1})";
  EXPECT_EQ(line_named(check_configuration(&scraper), "版本缓存").status, CheckStatus::ok);
  // Once the cache is gone the line is ok again, only noted as not yet created.
  fs::remove(config_->path() / "pypi_version_cache.json");
  const CheckLine absent = line_named(check_configuration(&scraper), "版本缓存");
  EXPECT_EQ(absent.status, CheckStatus::ok);
  EXPECT_NE(absent.detail.find("尚未创建"), std::string::npos);
}

}  // namespace
}  // namespace ravik::app
