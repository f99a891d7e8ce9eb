// The claim of one operation on a run directory: an exclusive lock on its
// lock file (run_layout::kLockFile), held for as long as the operation
// writes there, so that two commands (or a command and a server) never
// write into the same run directory at once, whatever browser profile each
// of them uses.
#pragma once

#include <filesystem>
#include <stdexcept>
#include "ravik/export/app_export.h"

namespace ravik::app {

// Another command holds the run directory.
class RAVIK_APP_EXPORT RunDirBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RAVIK_APP_EXPORT RunDirLock {
 public:
  // Takes the lock of `run_dir`, which exists, without waiting. Throws
  // RunDirBusy when another command holds it, std::runtime_error naming the
  // lock file when it cannot be made.
  explicit RunDirLock(const std::filesystem::path& run_dir);
  ~RunDirLock();
  RunDirLock(const RunDirLock&) = delete;
  RunDirLock& operator=(const RunDirLock&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace ravik::app
