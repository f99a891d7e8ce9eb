// Run identifiers and the run directory where one command's files go: its
// absolute path, the name of a fresh one, and its making, which refuses a
// directory that holds files already.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include "ravik/export/app_export.h"

namespace ravik::app {

struct RunLocation {
  std::string run_id;
  std::filesystem::path run_dir;  // absolute
  // The folders that making the run directory created, outermost first (the
  // run directory last when it was made too): what the command may take
  // back when it leaves them empty (RunDirLock).
  std::vector<std::filesystem::path> made_folders{};
};

// The requested run directory already holds files; what() names it and
// says what to do instead.
class RAVIK_APP_EXPORT RunDirInUse : public std::runtime_error {
 public:
  explicit RunDirInUse(const std::filesystem::path& run_dir);
};

// A new run identifier: the UTC time of the call and a random suffix,
// e.g. "20261208-045146-3fa9c2".
RAVIK_APP_EXPORT std::string make_run_id();

// `given` as the absolute path the run's files are named by, in normal
// form and without a trailing separator.
RAVIK_APP_EXPORT std::filesystem::path absolute_run_dir(const std::filesystem::path& given);

// The host (with its port) of the page address `url`, without scheme,
// user, path, query or fragment: what an archive's run directory is named
// after. Empty when the address names none.
RAVIK_APP_EXPORT std::string address_host(std::string_view url);

// The name of a fresh run directory made at `time` for `subject` (the
// keyword, ASIN or host it is about, or the kind of run): the UTC minute,
// "_" and the subject in lower case with every run of characters other
// than letters and numbers turned into one "-", cut to 40 characters,
// e.g. "20261213-0512_yoga-mat". An empty subject leaves the time alone.
RAVIK_APP_EXPORT std::string fresh_run_dir_name(std::chrono::system_clock::time_point time, std::string_view subject);

// Chooses and creates the run directory. With `requested`, that directory,
// created with its parents when missing, used when it exists and is empty,
// and refused with RunDirInUse when anything is in it. Without, a directory
// that did not exist before under `runs_root`, named by fresh_run_dir_name
// for `subject` (and "_2", "_3"... when another run of the same minute has
// that name). Throws std::runtime_error when the directory cannot be made.
RAVIK_APP_EXPORT RunLocation prepare_run_dir(const std::optional<std::filesystem::path>& requested,
                                             const std::filesystem::path& runs_root, std::string_view subject);

}  // namespace ravik::app
