// The claim of one command on a run directory: an exclusive lock on the
// file RUN_DIR/.lock, held for as long as the command writes there, so that
// two commands never write into the same run directory at once, whatever
// browser profile each of them uses.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace ravik::cli {

// Another command holds the run directory.
class RunDirBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RunDirLock {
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

}  // namespace ravik::cli
