/*
 * Runs the built command for tests and inspects what it leaves behind. ravik_request assembles the
 * argument vector, environment, working directory and input. run_ravik hands that request to
 * run_process, and stdout_json parses what the run printed. use_logged_in_profile either copies a
 * kept profile or runs one collect to log in and then keeps that profile. descendants walks the
 * /proc child lists recursively, and ProcessTree passes that list to the inherited watch so
 * leftover processes can be checked later.
 */
#include "tests/support/cli_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/browser/account_prompt.h"
#include "cli/terminal/exit_codes.h"
#include "tests/support/logged_in_profile.h"

namespace ravik::cli::testing_support {

namespace fs = std::filesystem;

ProcessRequest ravik_request(const std::vector<std::string>& args, const fs::path& config_dir,
                             const fs::path& working_dir, const Environment& extra, const std::string& input) {
  ProcessRequest request;
  request.argv.push_back(RAVIK_CLI_PATH);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // The defaults go in first so that `extra` can override any of them, including giving back an
  // account variable that is removed here.
  request.environment = {
      {"RAVIK_NO_UPDATE_CHECK", "1"},
      {"RAVIK_CONFIG_DIR", config_dir.string()},
      {kUsernameVariable, std::nullopt},
      {kPasswordVariable, std::nullopt},
  };
  // Assignment rather than insert: a name already present is replaced by the test's value.
  for (const auto& [name, value] : extra) request.environment[name] = value;
  request.working_dir = working_dir;
  request.input = input;
  return request;
}

ProcessResult run_ravik(const std::vector<std::string>& args, const fs::path& config_dir, const fs::path& working_dir,
                        const Environment& extra, const std::string& input) {
  return run_process(ravik_request(args, config_dir, working_dir, extra, input));
}

Json stdout_json(const ProcessResult& result) {
  // With exceptions off, parse returns a discarded value instead of throwing, so bad output
  // becomes a test failure that shows both streams.
  Json parsed = Json::parse(result.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << "standard output is not JSON:\n" << result.out << "\nstderr:\n" << result.err;
  return parsed.is_discarded() ? Json() : parsed;
}

void use_logged_in_profile(const fs::path& config_dir, const Environment& site_and_account) {
  const test_support::LoggedInProfiles kept;
  const fs::path profile = config_dir / "seller_sprite" / "browser_profile";
  if (kept.copy_to(profile)) return;
  const TempDir login_run;
  // The collect runs inside its own temporary directory, so its run folder goes away with
  // login_run; only the profile it left under config_dir is kept.
  const ProcessResult collect = run_ravik({"seller-sprite", "collect", "--headless", "--keyword", "yoga mat",
                                           "--trend-limit", "0", "--run-dir", (login_run.path() / "run").string()},
                                          config_dir, login_run.path(), site_and_account);
  // ASSERT_EQ returns from this function on failure, so a profile from a failed login is never
  // kept.
  ASSERT_EQ(collect.exit_code, kExitCompleted) << collect.err;
  kept.keep(profile);
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ignored;
  // Each thread has its own children file, so every task is read; a process that is already gone
  // makes the iterator fail into `ignored` and yields nothing.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      found.push_back(child);
      // Depth first: each child is followed by all of its descendants; the result is a snapshot,
      // since processes may start or end during the walk.
      for (pid_t below : descendants(child)) found.push_back(below);
    }
  }
  return found;
}

void ProcessTree::note_descendants(pid_t root) { watch(descendants(root)); }

}  // namespace ravik::cli::testing_support
