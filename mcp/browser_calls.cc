#include "mcp/browser_calls.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/batch_operation.h"
#include "app/collection_run.h"
#include "app/doctor_run.h"
#include "app/run_dir.h"
#include "app/run_layout.h"
#include "mcp/batch_result.h"
#include "mcp/collection_result.h"
#include "mcp/eliciting_console.h"
#include "mcp/json_rpc.h"
#include "mcp/progress_relay.h"
#include "mcp/tool_result.h"
#include "ravik/environment.h"
#include "ravik/error.h"

namespace ravik::mcp {
namespace {

namespace fs = std::filesystem;
using app::CollectorOperation;
using app::OutcomeStatus;

// The account for an automatic login: only from the server's environment,
// never from a tool's arguments, and only when both parts are there (no
// terminal could be asked for a missing password).
std::optional<Json> environment_account() {
  const std::optional<std::string> username = environment::variable("RAVIK_SELLERSPRITE_USERNAME");
  const std::optional<std::string> password = environment::variable("RAVIK_SELLERSPRITE_PASSWORD");
  if (!username || !password) return std::nullopt;
  return Json{{"username", *username}, {"password", *password}};
}

bool logs_in_by_itself(CollectorOperation operation) {
  return operation == CollectorOperation::collect || operation == CollectorOperation::keyword_reverse;
}

// The login hand-over's console of a server whose client cannot ask its
// user, or of a run without a window: no answer can come, so the prompt returns at once, and the collector's
// own checks then find the page still blocked and say so, instead of the
// run failing on input that ended.
class NobodyAnswers : public seller_sprite_legacy::scraping::Console {
 public:
  asio::awaitable<void> prompt_and_wait_for_enter(std::string prompt) override {
    std::cerr << "ravik mcp：无人可在终端回应，跳过：" << prompt << '\n' << std::flush;
    co_return;
  }
};

// The login hand-over's console of `entry`'s run: the client's user is
// asked when the run has a window and the client can ask.
std::shared_ptr<seller_sprite_legacy::scraping::Console> hand_over_console(const BrowserCall& call,
                                                                           const app::CancellationToken& token) {
  if (call.user_questions == nullptr || call.arguments.headless) return std::make_shared<NobodyAnswers>();
  return std::make_shared<ElicitingConsole>(*call.user_questions, call.id, token);
}

// A call without a progress token is told nothing.
class SilentObserver : public app::OperationObserver {
 public:
  void step(const seller_sprite_legacy::scraping::ProgressStep& /*step*/) override {}
};

bool is_call(const BrowserCall& call, const Outbox& client, const Json& id) {
  return call.client == &client && call.id == id;
}

std::string failure_text(std::exception_ptr failure) { return failure_report(std::move(failure)); }

Json resource_link(const fs::path& file, const std::string& mime_type) {
  return Json{{"type", "resource_link"},
              {"uri", file_uri(file)},
              {"name", file.filename().string()},
              {"mimeType", mime_type},
              {"description", "本次运行的完整结果"}};
}

// Keeps the notices of a batch's setup and run (items given twice, result
// lines passed over) for its answer, and passes its steps and items on to
// the call's progress relay, when it has one.
class BatchObserver : public app::OperationObserver {
 public:
  explicit BatchObserver(ProgressRelay* relay) : relay_(relay) {}
  void step(const seller_sprite_legacy::scraping::ProgressStep& step) override {
    if (relay_ != nullptr) relay_->step(step);
  }
  void item_starting(const app::BatchItemStart& start) override {
    if (relay_ != nullptr) relay_->item_starting(start);
  }
  void notice(const std::string& text) override { notices.push_back(text); }

  std::vector<std::string> notices;

 private:
  ProgressRelay* relay_;
};

// A new batch's items as job records in a file of their own in the runs
// folder, removed when this goes: start_batch reads a batch's items from
// a file, as the command's --jobs gives them.
class JobsInput {
 public:
  JobsInput(const fs::path& folder, const BrowserArguments& arguments)
      : path_(folder / (".batch-input-" + app::make_run_id() + ".jsonl")) {
    fs::create_directories(folder);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    const auto write = [&](app::JobKind kind, const std::string& subject) {
      app::BatchJob job{.kind = kind, .options = arguments.options};
      (kind == app::JobKind::keyword ? job.options.keyword : job.options.asin) = subject;
      out << app::job_record(job).dump() << '\n';
    };
    for (const std::string& keyword : arguments.keywords) write(app::JobKind::keyword, keyword);
    for (const std::string& asin : arguments.asins) write(app::JobKind::asin, asin);
    out.close();
    if (!out) throw std::runtime_error("无法写入批量的输入文件 " + path_.string());
  }
  ~JobsInput() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  JobsInput(const JobsInput&) = delete;
  JobsInput& operator=(const JobsInput&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// run_doctor on a thread of its own, since it waits for its checks; the
// loop goes on meanwhile (lookups answer, cancellations arrive).
asio::awaitable<app::DoctorReport> doctor_beside_loop(const app::DoctorRequest& request,
                                                      const app::DoctorObserver& observer,
                                                      const app::CancellationToken& token) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer finished(executor, asio::steady_timer::time_point::max());
  std::optional<app::DoctorReport> report;
  std::exception_ptr failure;
  // Joined below, before anything it refers to goes away.
  std::thread worker([&] {
    try {
      report = app::run_doctor(request, observer, &token);
    } catch (...) {
      failure = std::current_exception();
    }
    asio::post(executor, [&finished] { finished.cancel(); });
  });
  asio::error_code woken;
  co_await finished.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  worker.join();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*report);
}

std::string doctor_summary(const app::DoctorReport& report) {
  std::string text =
      std::string("doctor：") + (report.status == OutcomeStatus::completed ? "通过" : "有检查未通过") + '\n';
  for (const app::CheckLine& line : report.lines) {
    if (line.status == app::CheckStatus::failed) {
      text += "  ✗ " + line.group + " " + line.name + "：" + line.detail + (line.needed ? "" : "（非必需）") + '\n';
    }
  }
  return text;
}

}  // namespace

BrowserCalls::BrowserCalls(const asio::any_io_executor& executor, RunFiles& run_files, fs::path runs_root)
    : executor_(executor),
      run_files_(run_files),
      runs_root_(std::move(runs_root)),
      wake_(executor, asio::steady_timer::time_point::max()) {}

void BrowserCalls::enqueue(BrowserCall call) {
  waiting_.push_back(std::make_shared<Entry>(Entry{.call = std::move(call)}));
  wake_.cancel();
}

bool BrowserCalls::has(const Outbox& client, const Json& id) const {
  if (running_ && is_call(running_->call, client, id)) return true;
  return std::ranges::any_of(waiting_, [&](const auto& entry) { return is_call(entry->call, client, id); });
}

// The cancel of a running call goes through app's BrowserCancellation,
// which interrupts every driver connection of the process
// (playwright::interrupt_all): with one browser tool at a time there is
// only the cancelled call's to interrupt.
void BrowserCalls::cancel(const Outbox& client, const Json& id) {
  if (running_ && is_call(running_->call, client, id)) running_->token.cancel();
  std::erase_if(waiting_, [&](const std::shared_ptr<Entry>& entry) { return is_call(entry->call, client, id); });
}

void BrowserCalls::cancel_all(const Outbox& client) {
  if (running_ && running_->call.client == &client) running_->token.cancel();
  std::erase_if(waiting_, [&](const std::shared_ptr<Entry>& entry) { return entry->call.client == &client; });
}

void BrowserCalls::shut_down() {
  shutting_down_ = true;
  waiting_.clear();
  if (running_) running_->token.cancel();
  wake_.cancel();
}

asio::awaitable<void> BrowserCalls::run() {
  while (true) {
    if (waiting_.empty()) {
      if (shutting_down_) co_return;
      wake_.expires_at(asio::steady_timer::time_point::max());
      asio::error_code woken;
      co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, woken));
      continue;
    }
    running_ = waiting_.front();
    waiting_.pop_front();
    std::optional<Json> answer = co_await perform(*running_);
    const std::shared_ptr<Entry> finished = std::move(running_);
    running_.reset();
    if (answer && !finished->token.cancelled()) {
      finished->call.client->send(json_rpc::result(finished->call.id, std::move(*answer)));
    }
  }
}

asio::awaitable<std::optional<Json>> BrowserCalls::perform(const Entry& entry) {
  if (entry.call.tool->kind == ToolKind::doctor) {
    std::optional<Json> answer = co_await doctor(entry);
    co_return answer;
  }
  if (entry.call.tool->kind == ToolKind::batch) {
    std::optional<Json> answer = co_await batch(entry);
    co_return answer;
  }
  std::optional<Json> answer = co_await collect(entry);
  co_return answer;
}

asio::awaitable<std::optional<Json>> BrowserCalls::collect(const Entry& entry) {
  const ToolDefinition& tool = *entry.call.tool;
  const BrowserArguments& arguments = entry.call.arguments;
  const app::CollectionRequest request{
      .operation = tool.operation,
      .options = arguments.options,
      .account = logs_in_by_itself(tool.operation) ? environment_account() : std::nullopt,
      .headless = arguments.headless,
      .timeout_ms = arguments.timeout_ms,
      .run_dir = std::nullopt,
      .runs_root = runs_root_,
      .trace = false,
      // No terminal: a login hand-over (a captcha, a second confirmation)
      // asks the client's user, or is reported blocked at once.
      .console = hand_over_console(entry.call, entry.token)};
  SilentObserver silent;
  std::optional<ProgressRelay> relay;
  if (entry.call.progress_token) relay.emplace(executor_, *entry.call.client, *entry.call.progress_token, entry.token);
  app::OperationObserver& observer = relay ? static_cast<app::OperationObserver&>(*relay) : silent;
  app::CollectionOutcome outcome;
  try {
    app::CollectionOutcome finished = co_await app::run_collection(request, observer, entry.token);
    outcome = std::move(finished);
  } catch (...) {
    // The run directory could not be made or is held by another command.
    co_return tool_error(failure_text(std::current_exception()));
  }
  if (relay) relay->stop();
  if (outcome.status == OutcomeStatus::interrupted) co_return std::nullopt;
  if (!outcome.run.run_dir.empty()) run_files_.add_run(outcome.run.run_dir);

  std::string failure;
  if (outcome.failure) failure = failure_text(outcome.failure);
  if (outcome.failure_folder) failure += "页面现场已保存在 " + outcome.failure_folder->string() + '\n';
  const CollectionReport report{
      .command = tool.command,
      .status = outcome.status,
      .result = outcome.result ? &*outcome.result : nullptr,
      .run_dir = outcome.run.run_dir.string(),
      .result_file = outcome.result_file ? std::optional<std::string>(outcome.result_file->string()) : std::nullopt,
      .failure = failure,
      .headless = arguments.headless};
  Json content = collection_content(report);
  const std::string summary = content["summary"].get<std::string>();
  // A blocked run, a failed one, and a result that could not be kept are
  // errors of the tool, with the whole report beside the message.
  const bool is_error = outcome.status == OutcomeStatus::blocked || outcome.status == OutcomeStatus::failed ||
                        static_cast<bool>(outcome.failure);
  Json answer = is_error ? tool_error(summary, std::move(content)) : tool_result(summary, std::move(content));
  if (outcome.result_file) answer["content"].push_back(resource_link(*outcome.result_file, "application/json"));
  co_return answer;
}

asio::awaitable<std::optional<Json>> BrowserCalls::doctor(const Entry& entry) {
  const BrowserArguments& arguments = entry.call.arguments;
  const app::DoctorRequest request{
      .search_keyword = arguments.doctor_search, .headless = arguments.headless, .timeout_ms = arguments.timeout_ms};
  std::optional<ProgressRelay> relay;
  if (entry.call.progress_token) relay.emplace(executor_, *entry.call.client, *entry.call.progress_token, entry.token);
  app::DoctorObserver observer;
  if (relay)
    observer.progress = [&relay](const seller_sprite_legacy::scraping::ProgressStep& step) { relay->step(step); };
  app::DoctorReport report;
  try {
    app::DoctorReport finished = co_await doctor_beside_loop(request, observer, entry.token);
    report = std::move(finished);
  } catch (...) {
    co_return tool_error(failure_text(std::current_exception()));
  }
  if (relay) relay->stop();
  if (report.status == OutcomeStatus::interrupted || entry.token.cancelled()) co_return std::nullopt;
  Json content = app::report_json(report.lines);
  const std::string summary = doctor_summary(report);
  content["summary"] = summary;
  // Failed checks are the doctor's findings, not a failure of the tool.
  co_return tool_result(summary, std::move(content));
}

asio::awaitable<std::optional<Json>> BrowserCalls::batch(const Entry& entry) {
  const BrowserArguments& arguments = entry.call.arguments;
  std::optional<ProgressRelay> relay;
  if (entry.call.progress_token) relay.emplace(executor_, *entry.call.client, *entry.call.progress_token, entry.token);
  BatchObserver observer(relay ? &*relay : nullptr);
  app::PreparedBatch prepared;
  try {
    if (!arguments.resume_dir.empty()) {
      if (!run_files_.serves_run(arguments.resume_dir)) {
        throw std::invalid_argument("参数 run_dir：不是本服务器做过的运行目录：" + arguments.resume_dir);
      }
      prepared = app::resume_batch(arguments.resume_dir, observer);
    } else {
      const JobsInput input(runs_root_, arguments);
      prepared = app::start_batch({.input = app::BatchInputKind::jobs_file,
                                   .input_file = input.path(),
                                   .defaults = arguments.options,
                                   .run_dir = std::nullopt,
                                   .runs_root = runs_root_},
                                  observer);
    }
  } catch (...) {
    co_return tool_error(failure_text(std::current_exception()));
  }
  run_files_.add_run(prepared.run_dir);
  const app::BatchSettings settings{
      .headless = arguments.headless,
      .timeout_ms = arguments.timeout_ms,
      .pause = std::chrono::milliseconds(static_cast<long long>(arguments.pause_seconds * 1000)),
      .restart_every = arguments.restart_every,
      .account = environment_account(),
      .console = hand_over_console(entry.call, entry.token)};
  app::BatchOutcome outcome;
  try {
    if (prepared.to_run.empty()) {
      outcome = app::batch_as_it_stands(prepared);
    } else {
      app::BatchOutcome finished = co_await app::run_batch(prepared, settings, observer, entry.token);
      outcome = std::move(finished);
    }
  } catch (...) {
    if (!entry.token.cancelled()) co_return tool_error(failure_text(std::current_exception()));
  }
  if (relay) relay->stop();
  if (entry.token.cancelled()) co_return std::nullopt;
  Json content = batch_content(outcome, observer.notices);
  const std::string summary = content["summary"].get<std::string>();
  const bool is_error = outcome.status == OutcomeStatus::blocked || outcome.status == OutcomeStatus::failed;
  Json answer = is_error ? tool_error(summary, std::move(content)) : tool_result(summary, std::move(content));
  const fs::path results = prepared.run_dir / app::run_layout::kResultsFile;
  if (fs::exists(results)) answer["content"].push_back(resource_link(results, "application/jsonl"));
  co_return answer;
}

}  // namespace ravik::mcp
