// A refused RAVIK_SELLERSPRITE_ORIGIN stops every operation before anything
// starts. A program of its own, because the origin is kept once accepted:
// here the variable names a plain-HTTP host from the start.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "ravik/seller_sprite/domain/exceptions.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

namespace fs = std::filesystem;

// The origin setting, the configuration directory and a stand-in for node
// that only leaves a mark when something tries to start the driver.
class Environment : public ::testing::Environment {
 public:
  // As a global environment, SetUp runs once before any test, so the origin is refused from the
  // program's start.
  void SetUp() override {
    temp_.emplace();
    root = temp_->path();
    const fs::path node = root / "node";
    std::ofstream(node) << "#!/bin/sh\ntouch '" << (root / "driver-started").string() << "'\nexit 1\n";
    // Owner read, write and execute: the script must be runnable.
    fs::permissions(node, fs::perms::owner_all);
    // A plain-HTTP origin, which every operation has to refuse.
    origin_.emplace("RAVIK_SELLERSPRITE_ORIGIN", "http://some-host.invalid:8080");
    // The configuration directory lives in the temporary folder, so no real configuration is read.
    config_dir_.emplace("RAVIK_CONFIG_DIR", (root / "config").string());
    node_.emplace("RAVIK_NODE", node.string());
  }
  // Reverse order of SetUp: the variables are restored before the folder they point into is
  // removed.
  void TearDown() override {
    node_.reset();
    config_dir_.reset();
    origin_.reset();
    temp_.reset();
  }
  // Static, so the test can find the folder the environment made.
  static inline fs::path root;

 private:
  std::optional<test_support::TempDir> temp_;
  std::optional<test_support::ScopedEnvironmentVariable> origin_;
  std::optional<test_support::ScopedEnvironmentVariable> config_dir_;
  std::optional<test_support::ScopedEnvironmentVariable> node_;
};
// Registered during static initialization, before main runs the tests; gtest owns the environment.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(OriginRefusal, EveryOperationFailsWithTheConfigurationErrorBeforeAnythingStarts) {
  // Constructing the scraper does not fail; only its operations must.
  const SellerSpriteScraper scraper({.headless = true});
  const fs::path run_dir = Environment::root / "run";
  SellerSpriteCollectOptions options;
  options.keyword = "yoga mat";
  options.url = "http://some-host.invalid:8080/";
  const Json account = {{"username", "demo@ravik.test"}, {"password", "secret"}};
  // All five public operations, each with inputs that would otherwise be valid.
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"collect",
       [&] { (void)scraper.collect({.options = options, .run_id = "r", .run_dir = run_dir, .account = account}); }},
      {"collect_frequency",
       [&] { (void)scraper.collect_frequency({.options = options, .run_id = "r", .run_dir = run_dir}); }},
      {"archive_url", [&] { (void)scraper.archive_url({.options = options, .run_id = "r", .run_dir = run_dir}); }},
      {"login", [&] { (void)scraper.login(); }},
      {"login_status", [&] { (void)scraper.login_status({.options = options, .run_id = "r", .run_dir = run_dir}); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    try {
      operation();
      ADD_FAILURE() << "expected SellerSpriteConfigError";
    } catch (const seller_sprite::domain::SellerSpriteConfigError& error) {
      // The error has to name the variable so the user knows what to change.
      EXPECT_NE(std::string(error.what()).find("RAVIK_SELLERSPRITE_ORIGIN"), std::string::npos) << error.what();
    }
  }
  // No operation reached the driver, and neither the profile nor the run directory was created.
  EXPECT_FALSE(fs::exists(Environment::root / "driver-started")) << "no driver was started";
  EXPECT_FALSE(fs::exists(scraper.profile_dir));
  EXPECT_FALSE(fs::exists(run_dir));
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping
