// What the command shows of an operation of app/ while it runs: the
// collector's steps, the batch item at work and a batch's pause between
// items on the progress indicator,
// notices as "注意：" lines on standard error.
#pragma once

#include <chrono>
#include <string>

#include "app/observer.h"
#include "cli/terminal/progress_indicator.h"

namespace ravik::cli {

// Notices alone, for the steps before a progress indicator runs (a batch
// being resumed).
class NoticeLines : public app::OperationObserver {
 public:
  void step(const ProgressStep& /*step*/) override {}
  // Writes "注意：<text>" as a line on standard error.
  void notice(const std::string& text) override;
};

class TerminalObserver : public NoticeLines {
 public:
  // The indicator must outlive the observer's calls.
  explicit TerminalObserver(ProgressIndicator& indicator) : indicator_(indicator) {}

  void step(const ProgressStep& step) override;
  // Names the item on the indicator, with the time left (progress_label).
  void item_starting(const app::BatchItemStart& start) override;
  // Counts the pause down on the indicator.
  void pause_starting(std::chrono::milliseconds length) override;

 private:
  ProgressIndicator& indicator_;
};

}  // namespace ravik::cli
