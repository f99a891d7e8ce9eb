// Finding node and the pinned playwright-core before anything starts.
#include "playwright/driver_location.h"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "playwright/error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace playwright {
namespace {

namespace fs = std::filesystem;

using ScopedEnv = ravik::test_support::ScopedEnvironmentVariable;

// Returns a marker text when no DriverNotInstalledError is thrown, so each find below fails and
// the check reports it; other exception types propagate.
std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const DriverNotInstalledError& e) {
    return e.what();
  }
  return "no DriverNotInstalledError";
}

// Needs node and the pinned playwright-core installed where the test runs.
TEST(DriverLocationTest, FindsTheInstalledDriver) {
  const DriverLocation location = locate_driver();
  EXPECT_EQ(location.node.filename(), "node");
  EXPECT_EQ(location.cli_js.filename(), "cli.js");
  EXPECT_TRUE(fs::exists(location.cli_js));
}

TEST(DriverLocationTest, NamesWhatIsMissing) {
  const ravik::test_support::TempDir empty_dir;
  const fs::path& empty = empty_dir.path();
  {
    // PATH pointing at an empty directory hides node.
    ScopedEnv path("PATH", empty.string());
    EXPECT_NE(message_of([] { locate_driver(); }).find("no executable \"node\" on PATH"), std::string::npos);
  }
  {
    // RAVIK_NODE names a file that does not exist.
    ScopedEnv node("RAVIK_NODE", (empty / "node").string());
    EXPECT_NE(message_of([] { locate_driver(); }).find("RAVIK_NODE names"), std::string::npos);
  }
  {
    // A core directory without cli.js.
    ScopedEnv core("RAVIK_PLAYWRIGHT_CORE_DIR", empty.string());
    EXPECT_NE(message_of([] { locate_driver(); }).find((empty / "cli.js").string() + " does not exist"),
              std::string::npos);
  }
  const ravik::test_support::TempDir other_version_dir;
  const fs::path& other_version = other_version_dir.path();
  // cli.js exists, but package.json states a version other than the pinned one.
  std::ofstream(other_version / "cli.js") << "\n";
  std::ofstream(other_version / "package.json") << R"({"version": "1.0.0"})";
  {
    ScopedEnv core("RAVIK_PLAYWRIGHT_CORE_DIR", other_version.string());
    EXPECT_NE(message_of([] { locate_driver(); }).find("is version 1.0.0, but"), std::string::npos);
  }
}

}  // namespace
}  // namespace playwright
