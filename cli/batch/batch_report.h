// What `ravik seller-sprite batch` tells of a batch: what a resume takes
// up, the item at work on the progress line, and at the end the summary as
// JSON for standard output, as a table for the person at the terminal, and
// the exit status.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/batch_operation.h"
#include "app/batch_summary.h"
#include "app/observer.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/progress_steps.h"
#include "ravik/json.h"

namespace ravik::cli {

struct BatchSummary {
  Json json;         // for standard output
  std::string text;  // for standard error, ending with a line end
  ExitCode exit_status;
};

// The end of a batch: its summary, and a hint at how to go on when it did
// not complete (but for an interrupt, which the command tells of itself).
// Exit status: kExitBlocked when stopped by a block, kExitError when the
// browser was lost, kExitCompleted when every item is completed, else
// kExitIncomplete.
BatchSummary batch_report(const app::BatchOutcome& outcome);

// The command that resumes the run in `run_dir`.
std::string resume_command(const std::filesystem::path& run_dir);

// "第 i/N 项：<subject>，剩余约 <time>", the item numbered by its place in
// the whole batch, with the time left for the items this run still takes
// estimated from those it finished so far; without a finished item the
// estimate is left out.
LineLabel progress_label(const app::BatchItemStart& start);

// What a resume of `batch` takes up: "已完成 3 项，继续其余 2 项".
std::string resume_text(const app::PreparedBatch& batch);

}  // namespace ravik::cli
