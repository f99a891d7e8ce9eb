// The collector's progress steps in the command's words: the text of a step
// on the progress line and on a --verbose line, and the progress line of an
// operation with its time elapsed and, once a trend row has finished, an
// estimate of the time left. No terminal and no clock of its own: the
// caller passes the times, so the texts can be checked without a browser.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "app/step_text.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"

namespace ravik::cli {

using seller_sprite_legacy::scraping::ProgressStep;

// What the progress line shows of a step, and all of it (app/step_text.h).
using app::full_step_text;
using app::step_text;

// "45s", "2m05s", "1h02m05s".
std::string duration_text(std::chrono::seconds duration);

// The --verbose line of `step`: "[HH:MM:SS.mmm +45s] " (local time of `at`,
// time since the operation started) and full_step_text.
std::string step_log_line(const ProgressStep& step, std::chrono::system_clock::time_point at,
                          std::chrono::seconds elapsed);

// What the progress line is at, e.g. a batch's item: "<lead><subject><tail>";
// the subject (e.g. the item's keyword) is what is cut when the line must
// be shortened to fit, after the step's detail.
struct LineLabel {
  std::string lead;
  std::string subject{};
  std::string tail{};

  std::string text() const { return lead + subject + tail; }
};

// The progress line of one operation.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `label` names the operation, e.g. "collect"; the clock starts at `started`.
  ProgressLine(std::string label, Clock::time_point started);

  // Restarts the clock at `started`.
  void restart(Clock::time_point started);
  // Names the operation anew, e.g. the item a batch is at: the line shows
  // `label` until the next step, then "<label> · <step> · <elapsed>"; the
  // steps so far (and their trend rows) and a pause are forgotten.
  void set_label(LineLabel label);
  // `step` began at `at`.
  void note(const ProgressStep& step, Clock::time_point at);
  // A pause until `until` began (a batch's between two items): the line
  // shows "暂停 6s", counting down, until the next label or step.
  void pause_until(Clock::time_point until);

  std::chrono::seconds elapsed(Clock::time_point now) const;
  // While trend rows are walked and at least one has finished: the rows
  // left (the current one's time so far deducted) at the pace of the
  // finished ones, rounded up to seconds; never below zero.
  std::optional<std::chrono::seconds> time_left(Clock::time_point now) const;
  // "collect ... 15s" before the first step; then the latest step's text
  // and the time elapsed, "趋势详情 3/20 · PPC竞价 · 45s", with
  // " · 预计还需 2m10s" once time_left is known. The line takes at most
  // `max_columns` columns (display_width): shortened, when it must be, in
  // the step's detail (the responses received, the row's keyword, the
  // tab) first, then in the label's subject, then at its end.
  std::string text(Clock::time_point now, std::size_t max_columns = static_cast<std::size_t>(-1)) const;

 private:
  LineLabel label_;
  bool label_before_steps_ = false;  // set_label was called
  Clock::time_point started_;
  std::optional<ProgressStep> current_;
  std::optional<Clock::time_point> first_row_started_;
  Clock::time_point row_started_{};
  std::optional<Clock::time_point> paused_until_;
};

}  // namespace ravik::cli
