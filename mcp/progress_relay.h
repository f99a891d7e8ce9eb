// The collector's steps of a tool call as MCP progress notifications: each
// step one notifications/progress with the step's text as its message. The
// progress value rises with every notification; while trend rows are walked
// it counts the rows done (a row's tabs as fractions) above where the walk
// began, with the walk's end as the total.
#pragma once

#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>

#include "app/cancellation.h"
#include "app/observer.h"
#include "mcp/outbox.h"
#include "ravik/json.h"

namespace ravik::mcp {

// The numbers of one call's notifications.
class ProgressCount {
 public:
  struct Mark {
    double progress = 0;
    std::optional<double> total{};
  };
  Mark next(const seller_sprite_legacy::scraping::ProgressStep& step);
  // Something else under way (a batch's item): one more, without a total.
  Mark next_other();

 private:
  double last_ = 0;
  std::optional<double> walk_start_{};  // the progress where the trend walk began
};

// Sends the steps of one call to `outbox` on `executor`'s loop (the steps
// may come from another thread), tagged with the call's progress token.
// Once the call is cancelled (`call_token`), or after stop(), which the
// call's end makes before its answer is sent, no more is sent: the client
// no longer knows the token.
class ProgressRelay : public app::OperationObserver {
 public:
  // Made on the loop's thread.
  ProgressRelay(asio::any_io_executor executor, Outbox& outbox, Json progress_token,
                const app::CancellationToken& call_token);
  ~ProgressRelay() override;
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  void step(const seller_sprite_legacy::scraping::ProgressStep& step) override;
  // "第 3/5 项：yoga mat"
  void item_starting(const app::BatchItemStart& start) override;
  // Call on the loop's thread.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ravik::mcp
