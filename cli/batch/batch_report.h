// What `ravik seller-sprite batch` tells of a batch: the item at work on
// the progress line, and at the end the summary as JSON for standard
// output, as a table for the person at the terminal, and the exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "app/batch_summary.h"
#include "cli/terminal/exit_codes.h"
#include "ravik/json.h"

namespace ravik::cli {

struct BatchSummary {
  Json json;         // for standard output
  std::string text;  // for standard error, ending with a line end
  ExitCode exit_status;
};

// The end of a batch that was not interrupted: its summary, and a hint at
// how to go on when it did not complete. Exit status: kExitBlocked when
// stopped by a block, kExitError when the browser was lost, kExitCompleted
// when every item is completed, else kExitIncomplete.
BatchSummary batch_report(const app::BatchOutcome& outcome);

// The command that resumes the run in `run_dir`.
std::string resume_command(const std::filesystem::path& run_dir);

// "第 i/N 项：<subject>，剩余约 <time>" with the time left estimated from the
// `finished` items that took `spent` so far; without a finished item the
// estimate is left out.
std::string progress_label(std::size_t position, std::size_t count, const std::string& subject, std::size_t finished,
                           std::chrono::steady_clock::duration spent);

}  // namespace ravik::cli
