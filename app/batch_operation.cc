/*
 * Sets a batch up and runs it. start_batch reads the input and drops repeats, refuses a named
 * directory that already holds a jobs file, then makes and locks the run directory and writes the
 * jobs file. resume_batch locks an existing directory, reads its jobs and results again and picks
 * the items not yet completed. run_batch runs those items in one browser session while ResultsLog
 * appends their lines, then summarizes the results file and writes the run record. The lock
 * travels in PreparedBatch, so the directory stays held for as long as that object exists.
 */
#include "app/batch_operation.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <asio/this_coro.hpp>

#include "app/batch_results.h"
#include "app/browser_cancellation.h"
#include "app/internal/absent_console.h"
#include "app/internal/batch_run.h"
#include "app/run_dir.h"
#include "app/run_layout.h"
#include "app/run_record.h"
#include "playwright/run_then.h"
#include "ravik/seller_sprite_legacy/scraping/browser_session.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
// What a fresh run directory of a batch is named after.
constexpr std::string_view kBatchSubject = "batch";
using seller_sprite_legacy::scraping::BrowserSession;
using seller_sprite_legacy::scraping::ProgressStep;
using seller_sprite_legacy::scraping::ScraperSettings;
using seller_sprite_legacy::scraping::SellerSpriteScraper;

std::string read_input(const fs::path& file) {
  try {
    // Any read error is wrapped in BatchInputError with the cause nested, so a caller catching
    // BatchInputError sees the file's name and can still reach the underlying error.
    return ravik::shared::read_regular_file(file);
  } catch (const std::exception&) {
    std::throw_with_nested(BatchInputError("无法读取输入文件 " + file.string()));
  }
}

// This name is the `source` at the front of every message about the input, e.g. "ASIN 文件 <path>".
std::string input_name(const NewBatch& batch) {
  const std::string& file = batch.input_file.string();
  switch (batch.input) {
    case BatchInputKind::keywords_file: return "关键词文件 " + file;
    case BatchInputKind::asins_file: return "ASIN 文件 " + file;
    case BatchInputKind::jobs_file: return "任务文件 " + file;
  }
  // Reached only for a value outside the enum.
  throw std::logic_error("unknown batch input");
}

// The items of the input, each once; the repeated ones told to `observer`.
std::vector<BatchJob> jobs_of_input(const NewBatch& batch, OperationObserver& observer) {
  const std::string source = input_name(batch);
  const std::string text = read_input(batch.input_file);
  std::vector<BatchJob> jobs =
      batch.input == BatchInputKind::jobs_file
          ? jobs_from_json_lines(text, batch.defaults, source)
          : jobs_from_list(text, batch.input == BatchInputKind::asins_file ? JobKind::asin : JobKind::keyword,
                           batch.defaults, source);
  // The notices are given before any run directory exists, so they come even when setup fails
  // afterwards.
  for (const std::string& notice : drop_repeated_jobs(jobs, source)) observer.notice(notice);
  return jobs;
}

std::string jobs_text(const std::vector<BatchJob>& jobs) {
  std::string text;
  // One record per line, the form resume_batch reads back with jobs_from_json_lines.
  for (const BatchJob& job : jobs) text += job_record(job).dump() + '\n';  // the input was checked to be UTF-8
  return text;
}

fs::path results_file(const PreparedBatch& batch) { return batch.run_dir / run_layout::kResultsFile; }

// The items of `jobs` whose latest status in `statuses` is not completed.
std::vector<std::size_t> items_to_run(const std::vector<BatchJob>& jobs,
                                      const std::map<std::size_t, std::string>& statuses) {
  std::vector<std::size_t> to_run;
  // Numbers start at 1, as item numbers do in the results. Any status other than completed runs
  // again: with three jobs and statuses {1: completed, 2: failed}, the result is {2, 3}.
  for (std::size_t index = 1; index <= jobs.size(); ++index) {
    const auto found = statuses.find(index);
    if (found == statuses.end() || found->second != kCompleted) to_run.push_back(index);
  }
  return to_run;
}

// Runs `plan` in one browser session, closed on every way out.
asio::awaitable<Json> run_in_session(const BatchPlan& plan, const BatchSettings& settings, ResultsLog& log,
                                     OperationObserver& observer, const CancellationToken& token) {
  // The progress lambda holds `observer` by reference, so it relies on the caller's rule that
  // everything passed outlives run_batch.
  ScraperSettings scraper_settings{.headless = settings.headless,
                                   .timeout_ms = settings.timeout_ms,
                                   .console = console_or_absent(settings.console),
                                   .failure_archive = true,
                                   .progress = [&observer](const ProgressStep& step) { observer.step(step); }};
  const SellerSpriteScraper scraper(std::move(scraper_settings));
  BrowserSession session(scraper);
  co_await session.open();
  // Both lambdas capture locals of this frame by reference; that is sound because run_then is
  // awaited before the frame ends.
  co_return co_await playwright::run_then([&] { return run_batch_items(session, plan, log, observer, token); },
                                          [&] { return session.close(); });
}

BatchOutcome finished(const PreparedBatch& batch, const Json& stop) {
  // The results file is read again, so the outcome also counts items finished by earlier runs,
  // each by its latest status and reason.
  const ResultsRecord record = read_results(results_file(batch));
  return summarize_batch(batch.run_dir, batch.jobs, latest_statuses(record), stop, latest_reasons(record));
}

// The batch's run record as the run starts: its item count.
RunRecord start_batch_record(const PreparedBatch& batch) {
  RunRecord record = start_record("batch", {});
  record.items = batch.jobs.size();
  // Written before the browser opens, so even a failed start leaves a record that the failure path
  // below can mark as failed.
  write_run_record(batch.run_dir, record);
  return record;
}

// Keeps in the batch's run record that it ended with `status` and its items
// as `summary` counts them.
void keep_batch_end(const fs::path& run_dir, RunRecord record, OutcomeStatus status, const Json& summary) {
  record = finish_record(std::move(record), status);
  // Each count in summary's "counts" object is copied into the record as an unsigned count.
  for (const auto& [item_status, count] : summary.at("counts").items()) {
    record.counts[item_status] = count.get<std::size_t>();
  }
  write_run_record(run_dir, record);
}

}  // namespace

BatchExists::BatchExists(const fs::path& run_dir)
    : BatchInputError("运行目录 " + run_dir.string() + " 中已有批量任务") {}

PreparedBatch start_batch(const NewBatch& batch, OperationObserver& observer) {
  PreparedBatch prepared;
  prepared.jobs = jobs_of_input(batch, observer);
  std::error_code unreadable;  // then making the directory fails and says why
  // Only a directory the caller named can already hold a jobs file; a fresh one cannot.
  if (batch.run_dir && fs::exists(*batch.run_dir / run_layout::kJobsFile, unreadable)) {
    refuse_held_run_dir(*batch.run_dir);
    throw BatchExists(*batch.run_dir);
  }
  // Without run_dir, a fresh directory named after kBatchSubject is made under runs_root.
  const RunLocation location = prepare_run_dir(batch.run_dir, batch.runs_root, kBatchSubject);
  prepared.run_dir = location.run_dir;
  // Until the job records are written, a failure takes the folders back.
  prepared.lock = std::make_unique<RunDirLock>(prepared.run_dir, location.made_folders);
  // The jobs file is what marks the directory as a batch, both here and for resume_batch, so it is
  // written atomically: it is either absent or whole.
  ravik::shared::write_file_atomically(prepared.run_dir / run_layout::kJobsFile, jobs_text(prepared.jobs));
  // A new batch has no statuses yet, so every item from 1 to n is to run.
  prepared.to_run = items_to_run(prepared.jobs, {});
  return prepared;
}

PreparedBatch resume_batch(const fs::path& run_dir, OperationObserver& observer) {
  PreparedBatch prepared{.run_dir = absolute_run_dir(run_dir)};
  const fs::path jobs_file = prepared.run_dir / run_layout::kJobsFile;
  if (!fs::is_regular_file(jobs_file)) {
    throw std::runtime_error(run_dir.string() + " 不是批量运行目录（缺少 " + std::string(run_layout::kJobsFile) + "）");
  }
  // The lock is taken before the jobs and results files are read.
  prepared.lock = std::make_unique<RunDirLock>(prepared.run_dir);
  // Empty defaults: every field comes from the kept record, which job_record wrote with every
  // field that applies.
  prepared.jobs = jobs_from_json_lines(ravik::shared::read_regular_file(jobs_file), {}, jobs_file.string());
  const ResultsRecord record = read_results(results_file(prepared));
  for (const std::string& notice : record.notices) observer.notice(notice);
  require_entries_of_jobs(record, prepared.jobs, results_file(prepared), jobs_file);
  prepared.to_run = items_to_run(prepared.jobs, latest_statuses(record));
  return prepared;
}

asio::awaitable<BatchOutcome> run_batch(const PreparedBatch& batch, const BatchSettings& settings,
                                        OperationObserver& observer, const CancellationToken& token) {
  // Nothing left to run: no browser starts, no results file is opened and the run record is left
  // as it is.
  if (batch.to_run.empty()) co_return batch_as_it_stands(batch);
  const BatchPlan plan{.jobs = batch.jobs,
                       .to_run = batch.to_run,
                       .run_dir = batch.run_dir,
                       .pause = settings.pause,
                       .restart_every = settings.restart_every,
                       .account = settings.account};
  // The results log is opened before the browser starts, so a results file that cannot be used
  // stops the run first.
  ResultsLog log(results_file(batch));
  const auto executor = co_await asio::this_coro::executor;
  // Lives for the whole session; the session is what turns a cancel of `token` into failing
  // browser calls.
  const BrowserCancellation cancellation(executor, token);
  const RunRecord record = start_batch_record(batch);
  Json stop;
  // The failure is held here and handled after the catch, so the cancel check and the writing of
  // the record happen outside the handler.
  std::exception_ptr failure;
  try {
    stop = co_await run_in_session(plan, settings, log, observer, token);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever the session made of a cancel (mostly a failure of the call it
  // was waiting for), the caller asked the batch to stop.
  if (failure && !token.cancelled()) {
    // The failure is what the caller hears of; a record that cannot be
    // kept as well changes nothing of it.
    try {
      // An empty stop object, since a failed run has no stop details of its own.
      keep_batch_end(batch.run_dir, record, OutcomeStatus::failed, finished(batch, Json::object()).summary);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(failure);
  }
  // A cancel turns any failure into an interrupted stop with no position and no browser failure;
  // the item that was under way has no line, so a resume runs it again.
  if (failure) stop = Json{{"stopped", kStoppedInterrupted}, {"stopped_at", nullptr}, {"browser_failure", nullptr}};
  BatchOutcome outcome = finished(batch, stop);
  // Unlike on the failure path, an error writing the record here reaches the caller.
  keep_batch_end(batch.run_dir, record, outcome.status, outcome.summary);
  co_return outcome;
}

BatchOutcome batch_as_it_stands(const PreparedBatch& batch) { return finished(batch, Json::object()); }

}  // namespace ravik::app
