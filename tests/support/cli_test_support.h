// Shared by the command's tests: runs the built `ravik` with a test's own
// environment (no update check, a private configuration directory) and
// parses what it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/process_runner.h"
#include "ravik/json.h"
#include "tests/support/process_watch.h"
#include "tests/support/temp_dir.h"

namespace ravik::cli::testing_support {

using Environment = std::map<std::string, std::optional<std::string>>;

using process::OutputTarget;
using process::ProcessRequest;
using process::ProcessResult;
using process::run_process;
using ravik::test_support::TempDir;

// The request that runs RAVIK_CLI_PATH with `args` in `working_dir`. The
// environment has RAVIK_NO_UPDATE_CHECK set, RAVIK_CONFIG_DIR = `config_dir`
// and the account variables removed, then `extra` applied on top; `input`
// is its standard input.
ProcessRequest ravik_request(const std::vector<std::string>& args, const std::filesystem::path& config_dir,
                             const std::filesystem::path& working_dir, const Environment& extra = {},
                             const std::string& input = "");

// Runs ravik_request(...) to completion.
ProcessResult run_ravik(const std::vector<std::string>& args, const std::filesystem::path& config_dir,
                        const std::filesystem::path& working_dir, const Environment& extra = {},
                        const std::string& input = "");

// The JSON printed on standard output; fails the test (and answers null)
// when it is not JSON.
Json stdout_json(const ProcessResult& result);

// Gives `config_dir` a browser profile logged in with the demo account: a
// copy of the one kept for the build tree, else one that a collect with
// `site_and_account` (the stand-in's origin and the demo account) logged in
// through the login page now, then kept; the stand-in then holds that
// collect's requests. For tests whose subject is not the login.
void use_logged_in_profile(const std::filesystem::path& config_dir, const Environment& site_and_account);

// The processes below `pid` at this moment (its children, theirs, ...).
std::vector<pid_t> descendants(pid_t pid);

// The leak check over every process seen below a running command; a
// handle stays with its process even after the command is gone.
class ProcessTree : public ravik::test_support::ProcessWatch {
 public:
  // Watches every process below `root` not seen before.
  void note_descendants(pid_t root);
};

}  // namespace ravik::cli::testing_support
