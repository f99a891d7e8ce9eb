/*
 * Tells whether a failure archive was written during an operation: the constructor notes the last
 * write time of error.txt in the run's failure folder, and written_folder reports that folder only
 * when the file now exists with a different time.
 */
#include "app/internal/failure_archive_watch.h"

#include <system_error>
#include <utility>

#include "app/run_layout.h"

namespace ravik::app {

FailureArchiveWatch::FailureArchiveWatch(std::filesystem::path run_dir)
    : run_dir_(std::move(run_dir)), time_before_(error_file_time()) {}

std::optional<std::filesystem::file_time_type> FailureArchiveWatch::error_file_time() const {
  if (run_dir_.empty()) return std::nullopt;
  std::error_code missing;
  const auto time = std::filesystem::last_write_time(run_dir_ / run_layout::kFailureFolder / "error.txt", missing);
  if (missing) return std::nullopt;
  return time;
}

std::optional<std::filesystem::path> FailureArchiveWatch::written_folder() const {
  const std::optional<std::filesystem::file_time_type> now = error_file_time();
  if (!now || now == time_before_) return std::nullopt;
  return run_dir_ / run_layout::kFailureFolder;
}

}  // namespace ravik::app
