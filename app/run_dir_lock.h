// The claim of one operation on a run directory: an exclusive lock on its
// lock file (run_layout::kLockFile), held for as long as the operation
// writes there, so that two commands (or a command and a server) never
// write into the same run directory at once, whatever browser profile each
// of them uses. An operation that ends with nothing written there takes
// back what it made for the run, so a failed start leaves no empty folder.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>
#include "ravik/export/app_export.h"

namespace ravik::app {

// Another command holds the run directory.
class RAVIK_APP_EXPORT RunDirBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws RunDirBusy, as RunDirLock would, when another command holds the
// lock of `run_dir` now; neither makes nor takes the lock.
RAVIK_APP_EXPORT void refuse_held_run_dir(const std::filesystem::path& run_dir);

class RAVIK_APP_EXPORT RunDirLock {
 public:
  // Takes the lock of `run_dir`, which exists, without waiting; the
  // command made `made_folders` for it (RunLocation::made_folders). Throws
  // RunDirBusy when another command holds it, std::runtime_error naming the
  // lock file when it cannot be made, after taking back what is empty as
  // the destructor does.
  explicit RunDirLock(const std::filesystem::path& run_dir, std::vector<std::filesystem::path> made_folders = {});
  // While still holding the lock: removes the lock file when nothing else
  // is in the run directory, then each of the made folders that is empty,
  // innermost first (never a folder that was there before, never one with
  // anything in it); then lets the lock go.
  ~RunDirLock();
  RunDirLock(const RunDirLock&) = delete;
  RunDirLock& operator=(const RunDirLock&) = delete;

 private:
  void remove_what_is_left_empty() const noexcept;

  std::filesystem::path run_dir_;
  std::vector<std::filesystem::path> made_folders_;
  int descriptor_ = -1;
};

}  // namespace ravik::app
