// Tells whether one run of a collector operation left a failure archive in
// its run directory (the collector writes it to the failure folder,
// run_layout::kFailureFolder): the state of its error.txt is noted when the
// watch is made, so that an archive of an earlier run in the same
// directory does not count.
#pragma once

#include <filesystem>
#include <optional>

namespace ravik::app {

class FailureArchiveWatch {
 public:
  // `run_dir` empty: the operation has no run directory, so no archive.
  explicit FailureArchiveWatch(std::filesystem::path run_dir);
  // The failure folder when the run wrote its error.txt since the watch was made.
  std::optional<std::filesystem::path> written_folder() const;

 private:
  std::optional<std::filesystem::file_time_type> error_file_time() const;

  std::filesystem::path run_dir_;
  std::optional<std::filesystem::file_time_type> time_before_;
};

}  // namespace ravik::app
