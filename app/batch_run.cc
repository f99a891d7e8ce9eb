#include "app/internal/batch_run.h"

#include <cstdio>
#include <exception>
#include <random>
#include <system_error>

#include "app/collection_status.h"
#include "app/run_layout.h"
#include "app/run_record.h"
#include "ravik/error.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::scraping::BrowserSession;
using seller_sprite_legacy::scraping::PageCollectArgs;
namespace unicode_text = seller_sprite_legacy::scraping::unicode_text;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The collection of `job` on the session: all sections of a keyword, or
// the keyword reverse of an ASIN, its files in `folder`.
asio::awaitable<Json> collect_item(BrowserSession& session, const BatchJob& job, fs::path folder,
                                   std::optional<Json> account) {
  PageCollectArgs args{.options = job.options, .run_dir = std::move(folder), .account = std::move(account)};
  if (job.kind == JobKind::asin) return session.collect_keyword_reverse(std::move(args));
  return session.collect_all_sections(std::move(args));
}

Json stop_report(std::optional<std::string_view> stopped, std::optional<std::size_t> at, std::string browser_failure) {
  Json report = Json::object();
  report["stopped"] = stopped ? Json(*stopped) : Json(nullptr);
  report["stopped_at"] = at ? Json(*at) : Json(nullptr);
  report["browser_failure"] = browser_failure.empty() ? Json(nullptr) : Json(std::move(browser_failure));
  return report;
}

// Closes the session whose browser died; the browser is gone already, so
// what its closing says does not matter.
asio::awaitable<void> close_dead(BrowserSession& session) {
  try {
    co_await session.close();
  } catch (const std::exception&) {
  }
}

// The loop's state of its browser session.
struct SessionState {
  std::optional<Json> account;  // for the flows' automatic login, until one of them answered a result
  std::size_t items = 0;        // items run since the session was opened
  bool died_before = false;     // a browser of this batch died already
};

// Closes the session (what closing says does not matter: the browser may be
// gone already) and opens a new one on the same profile; answers the reason
// when that failed, else the empty text. The new session starts counting
// its items afresh, and its flows carry the account again until one of
// them answers: a browser that died may have taken a fresh login with it,
// as Chromium saves its cookies lazily.
asio::awaitable<std::string> renew(BrowserSession& session, SessionState& state, const BatchPlan& plan) {
  co_await close_dead(session);
  std::exception_ptr failure;
  try {
    co_await session.open();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return failure_messages(failure).front();
  state.items = 0;
  state.account = plan.account;
  co_return std::string();
}

// After a failure on the session's page: nothing when the browser still
// answers, or when it died for the first time and a new one was opened;
// else the report of why the batch stops at item number `index`.
asio::awaitable<std::optional<Json>> recover_browser(BrowserSession& session, SessionState& state,
                                                     const BatchPlan& plan, std::size_t index) {
  if (co_await session.answers()) co_return std::nullopt;
  if (state.died_before) {
    co_await close_dead(session);
    co_return stop_report(kStoppedBrowserLost, index, "");
  }
  state.died_before = true;
  std::string reason = co_await renew(session, state, plan);
  if (reason.empty()) co_return std::nullopt;
  co_return stop_report(kStoppedBrowserLost, index, std::move(reason));
}

// Removes the failure archive that an earlier run of the item, now
// completed, left in its `folder`: it no longer tells how the item stands.
// One that cannot be removed stays; the item's line says it completed.
void remove_stale_failure(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder / run_layout::kFailureFolder, ignored);
}

// The run record of `job` in its `folder`, made if missing, as the item
// starts. Throws like write_run_record.
RunRecord start_item_record(const fs::path& folder, const BatchJob& job) {
  std::error_code not_made;  // then writing the record fails and says so
  fs::create_directories(folder, not_made);
  RunRecord record = start_record(job.kind == JobKind::asin ? "keyword-reverse" : "collect", job.options);
  write_run_record(folder, record);
  return record;
}

}  // namespace

fs::path item_folder(const fs::path& run_dir, std::size_t index, const BatchJob& job) {
  char number[24];
  std::snprintf(number, sizeof number, "%03zu", index);
  return run_dir / run_layout::kItemsFolder / (std::string(number) + "_" + unicode_text::name_slug(job_subject(job)));
}

std::chrono::milliseconds jittered(std::chrono::milliseconds pause) {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> factor(0.5, 1.5);
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(pause.count()) * factor(random)));
}

asio::awaitable<Json> run_batch_items(BrowserSession& session, const BatchPlan& plan, ResultsLog& log,
                                      OperationObserver& observer, const CancellationToken& token) {
  const Clock::time_point started = Clock::now();
  SessionState state{.account = plan.account};
  for (std::size_t position = 0; position < plan.to_run.size(); ++position) {
    const std::size_t index = plan.to_run[position];
    const BatchJob& job = plan.jobs.at(index - 1);
    if (position > 0 && plan.restart_every > 0 && state.items >= plan.restart_every) {
      // A planned restart, not a death: the old browser closes in order and
      // keeps the login in the profile.
      std::string reason = co_await renew(session, state, plan);
      if (token.cancelled()) co_return stop_report(kStoppedInterrupted, index, "");
      if (!reason.empty()) co_return stop_report(kStoppedBrowserLost, index, std::move(reason));
    }
    if (position > 0 && plan.pause.count() > 0) {
      std::exception_ptr pause_failure;
      const std::chrono::milliseconds pause = jittered(plan.pause);
      observer.pause_starting(pause);
      try {
        co_await session.page().wait_for_timeout(pause);
      } catch (...) {
        pause_failure = std::current_exception();
      }
      if (token.cancelled()) co_return stop_report(kStoppedInterrupted, index, "");
      if (pause_failure) {
        std::optional<Json> stop = co_await recover_browser(session, state, plan, index);
        if (stop) co_return std::move(*stop);
      }
    }
    if (token.cancelled()) co_return stop_report(kStoppedInterrupted, index, "");
    observer.item_starting(BatchItemStart{.position = position + 1,
                                          .count = plan.to_run.size(),
                                          .index = index,
                                          .total = plan.jobs.size(),
                                          .job = job,
                                          .spent = Clock::now() - started});
    const auto item_ended = [&](std::string_view status) {
      observer.item_ended(BatchItemEnd{
          .position = position + 1, .count = plan.to_run.size(), .index = index, .job = job, .status = status});
    };

    const fs::path folder = item_folder(plan.run_dir, index, job);
    const RunRecord record = start_item_record(folder, job);
    const Clock::time_point item_start = Clock::now();
    std::optional<Json> result;
    std::exception_ptr failure;
    try {
      ++state.items;
      result = co_await collect_item(session, job, folder, state.account);
    } catch (...) {
      failure = std::current_exception();
    }
    if (token.cancelled()) {
      write_run_record(folder, finish_record(record, OutcomeStatus::interrupted));
      co_return stop_report(kStoppedInterrupted, index, "");
    }
    const Json item = job_record(job);
    if (result) {
      state.account.reset();  // the profile holds the login from here on, or the batch stops
      log.append(result_line(index, item, *result, seconds_since(item_start)));
      write_run_record(folder, finish_record(record, collection_status(*result)));
      const std::string_view status = status_of_result(*result);
      item_ended(status);
      if (status == kCompleted) remove_stale_failure(folder);
      if (status == kBlocked) co_return stop_report(kStoppedBlocked, index, "");
      continue;
    }
    log.append(failure_line(index, item, failure, seconds_since(item_start)));
    write_run_record(folder, finish_record(record, OutcomeStatus::failed));
    item_ended(kFailed);
    std::optional<Json> stop = co_await recover_browser(session, state, plan, index);
    if (stop) co_return std::move(*stop);
  }
  co_return stop_report(std::nullopt, std::nullopt, "");
}

}  // namespace ravik::app
