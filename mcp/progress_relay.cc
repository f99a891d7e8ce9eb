#include "mcp/progress_relay.h"

#include <thread>
#include <utility>

#include <asio/post.hpp>

#include "app/batch_jobs.h"
#include "app/step_text.h"
#include "mcp/json_rpc.h"

namespace ravik::mcp {

using seller_sprite_legacy::scraping::ProgressStage;
using seller_sprite_legacy::scraping::ProgressStep;

ProgressCount::Mark ProgressCount::next_other() {
  walk_start_.reset();
  last_ += 1;
  return {.progress = last_};
}

ProgressCount::Mark ProgressCount::next(const ProgressStep& step) {
  const bool in_walk = step.stage == ProgressStage::trend_row || step.stage == ProgressStage::trend_tab;
  if (!in_walk || step.row_count <= 0) return next_other();
  if (!walk_start_) walk_start_ = last_ + 1;
  // Row r begins at r - 1 rows done; its tab t of T adds t / (T + 1), so
  // the last tab stays below the next row.
  double done = step.row - 1;
  if (step.stage == ProgressStage::trend_tab && step.tab_count > 0) {
    done += static_cast<double>(step.tab) / (step.tab_count + 1);
  }
  const double progress = *walk_start_ + done;
  if (progress <= last_) {  // out of order: keep rising, without a total
    last_ += 1;
    return {.progress = last_};
  }
  last_ = progress;
  return {.progress = progress, .total = *walk_start_ + step.row_count};
}

struct ProgressRelay::State {
  asio::any_io_executor executor;
  Outbox& outbox;
  Json token;
  app::CancellationToken call_token;
  std::thread::id loop_thread = std::this_thread::get_id();
  ProgressCount count{};
  bool stopped = false;

  // On the loop's thread.
  void send(const ProgressStep& step) {
    if (stopped || call_token.cancelled()) return;
    send(count.next(step), app::full_step_text(step));
  }
  void send(const ProgressCount::Mark& mark, const std::string& message) {
    Json params{{"progressToken", token}, {"progress", mark.progress}, {"message", message}};
    if (mark.total) params["total"] = *mark.total;
    outbox.send(json_rpc::notification("notifications/progress", std::move(params)));
  }
};

ProgressRelay::ProgressRelay(asio::any_io_executor executor, Outbox& outbox, Json progress_token,
                             const app::CancellationToken& call_token)
    : state_(std::make_shared<State>(State{std::move(executor), outbox, std::move(progress_token), call_token})) {}

ProgressRelay::~ProgressRelay() { stop(); }

void ProgressRelay::step(const ProgressStep& step) {
  try {
    // A step of the loop's own thread is sent before the operation goes
    // on, so that every step is out before the call's answer.
    if (std::this_thread::get_id() == state_->loop_thread) {
      state_->send(step);
    } else {
      asio::post(state_->executor, [state = state_, step] { state->send(step); });
    }
  } catch (...) {
    // A step that cannot be told changes nothing of the operation.
  }
}

void ProgressRelay::item_starting(const app::BatchItemStart& start) {
  // Items start on the loop's thread, between the steps.
  if (state_->stopped || state_->call_token.cancelled()) return;
  state_->send(state_->count.next_other(), "第 " + std::to_string(start.index) + "/" + std::to_string(start.total) +
                                               " 项：" + app::job_subject(start.job));
}

void ProgressRelay::stop() { state_->stopped = true; }

}  // namespace ravik::mcp
