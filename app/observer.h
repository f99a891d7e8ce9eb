// What an operation tells its caller while it runs: the collector's steps,
// a batch's items as they start and end and its pauses between them, and
// notices worth showing (lines of a batch's results passed over on
// resume). The caller shows them as it likes (a progress line, log lines,
// messages to an agent); the operation never waits on it. Every call comes
// from the thread that runs the operation's loop, except collector steps,
// which may come from any thread the collector reports them on; an
// observer must not throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/batch_jobs.h"
#include "ravik/export/app_export.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"

namespace ravik::app {

// A batch item about to start.
struct BatchItemStart {
  std::size_t position = 0;  // from 1, among the `count` items this run takes
  std::size_t count = 0;
  std::size_t index = 0;  // the item's number in the batch, from 1
  std::size_t total = 0;  // the items of the whole batch, those done before included
  const BatchJob& job;
  // Since the run's browser was opened; the finished items (position - 1)
  // took it.
  std::chrono::steady_clock::duration spent{};
};

// A batch item whose line was just recorded.
struct BatchItemEnd {
  std::size_t position = 0;
  std::size_t count = 0;
  std::size_t index = 0;
  const BatchJob& job;
  std::string_view status;  // as its results line says: completed, incomplete, blocked or failed
};

class RAVIK_APP_EXPORT OperationObserver {
 public:
  virtual ~OperationObserver() = default;

  // The collector began `step`.
  virtual void step(const seller_sprite_legacy::scraping::ProgressStep& step) = 0;
  virtual void item_starting(const BatchItemStart& /*start*/) {}
  virtual void item_ended(const BatchItemEnd& /*end*/) {}
  // The batch waits `length` before its next item.
  virtual void pause_starting(std::chrono::milliseconds /*length*/) {}
  // Something the user should know that does not stop the operation.
  virtual void notice(const std::string& /*text*/) {}
};

}  // namespace ravik::app
