/*
 * Builds the texts of the progress display: durations, timestamped step lines, and the in-place
 * progress line. ProgressLine keeps the label, the latest step and the trend-row start times, fed
 * by note(), set_label() and pause_until(). text() turns that state into pieces with a cut rank
 * and a droppable flag and leaves fitting them to the width to fitted_line. The detail has rank 1
 * and the label's subject rank 2, matching the documented order of cuts.
 */
#include "cli/terminal/progress_steps.h"

#include <time.h>

#include <cstdio>
#include <vector>

#include "app/step_text.h"
#include "cli/terminal/fitted_line.h"

namespace ravik::cli {
namespace {

using seller_sprite_legacy::scraping::ProgressStage;

// Pieces of the line that come one after another, " · " between them.
class LinePieces {
 public:
  // The first piece gets no separator, so a line never starts with " · ".
  void add(std::string text, int cut_rank = 0, bool droppable = false) {
    pieces_.push_back({.separator = pieces_.empty() ? "" : " · ",
                       .text = std::move(text),
                       .cut_rank = cut_rank,
                       .droppable = droppable});
  }
  // `label`, its subject cut after the step's detail.
  void add_label(const LineLabel& label) {
    // The label's parts join with no separator; only the subject carries a cut rank, so lead and
    // tail keep their text longest.
    pieces_.push_back({.separator = "", .text = label.lead});
    pieces_.push_back({.separator = "", .text = label.subject, .cut_rank = kSubjectRank});
    pieces_.push_back({.separator = "", .text = label.tail});
  }
  // `step`, its detail cut first.
  void add_step(const ProgressStep& step) {
    app::StepWords words = app::step_words(step);
    add(std::move(words.head));
    // Only the detail is droppable, so it may vanish entirely, as the responses received do in the
    // tests at 64 columns.
    if (!words.detail.empty()) add(std::move(words.detail), kDetailRank, true);
  }
  std::vector<LinePiece>& pieces() { return pieces_; }

 private:
  static constexpr int kDetailRank = 1;
  static constexpr int kSubjectRank = 2;
  std::vector<LinePiece> pieces_;
};

}  // namespace

std::string duration_text(std::chrono::seconds duration) {
  const long long total = duration.count();
  char text[32];
  // Example: 3725 s gives 3725/3600 = 1 h, 3725/60 % 60 = 2 m, 3725 % 60 = 5 s, so "1h02m05s".
  if (total < 60) {
    std::snprintf(text, sizeof text, "%llds", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%lldm%02llds", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", total / 3600, total / 60 % 60, total % 60);
  }
  return text;
}

std::string step_log_line(const ProgressStep& step, std::chrono::system_clock::time_point at,
                          std::chrono::seconds elapsed) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  // time_t holds whole seconds only, so the milliseconds come from the time point itself.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills a caller-owned tm instead of a shared static buffer.
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03lld +", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(millis));
  return stamp + duration_text(elapsed) + "] " + full_step_text(step);
}

ProgressLine::ProgressLine(std::string label, Clock::time_point started)
    : label_{.lead = std::move(label)}, started_(started) {}

void ProgressLine::restart(Clock::time_point started) { started_ = started; }

void ProgressLine::set_label(LineLabel label) {
  label_ = std::move(label);
  // From now on the label also leads each step's text. Resetting current_ shows the label alone
  // until the next step, and resetting the first row's start keeps the last item's rows out of the
  // estimate; started_ is left as is.
  label_before_steps_ = true;
  current_.reset();
  first_row_started_.reset();
  paused_until_.reset();
}

void ProgressLine::note(const ProgressStep& step, Clock::time_point at) {
  if (step.stage == ProgressStage::trend_row) {
    // Row 1 anchors the pace; row_started_ is when the row under way began.
    if (step.row == 1) first_row_started_ = at;
    row_started_ = at;
  }
  current_ = step;
  // A new step ends any countdown of a pause.
  paused_until_.reset();
}

void ProgressLine::pause_until(Clock::time_point until) { paused_until_ = until; }

std::chrono::seconds ProgressLine::elapsed(Clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::seconds>(now - started_);
}

std::optional<std::chrono::seconds> ProgressLine::time_left(Clock::time_point now) const {
  if (!current_ || (current_->stage != ProgressStage::trend_row && current_->stage != ProgressStage::trend_tab)) {
    return std::nullopt;
  }
  // The rows before the current one have finished; with row 1 under way that is zero, so there is
  // no estimate yet.
  const int finished = current_->row - 1;
  if (finished < 1 || !first_row_started_) return std::nullopt;
  // Example: rows 1 and 3 began at 5 s and 35 s, so finished is 2 and per_row is 15 s. At 45 s, 18
  // rows remain (the current one included) at 15 s, less the 10 s it has run: 260 s.
  const Clock::duration per_row = (row_started_ - *first_row_started_) / finished;
  const Clock::duration left = per_row * (current_->row_count - finished) - (now - row_started_);
  if (left <= Clock::duration::zero()) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(left);
}

std::string ProgressLine::text(Clock::time_point now, std::size_t max_columns) const {
  LinePieces line;
  if (paused_until_) {
    // Clamped at zero once the pause's end has passed, so the line shows "暂停 0s" until the next
    // label or step.
    const Clock::duration left = *paused_until_ > now ? *paused_until_ - now : Clock::duration::zero();
    line.add("暂停 " + duration_text(std::chrono::ceil<std::chrono::seconds>(left)));
    return fitted_line(std::move(line.pieces()), max_columns);
  }
  // The label shows before the first step, and after set_label ahead of every step too.
  if (!current_ || label_before_steps_) line.add_label(label_);
  if (!current_) {
    // The " ... " separator is set directly because add() would put " · " there.
    line.pieces().push_back({.separator = " ... ", .text = duration_text(elapsed(now))});
    return fitted_line(std::move(line.pieces()), max_columns);
  }
  line.add_step(*current_);
  line.add(duration_text(elapsed(now)));
  if (const auto left = time_left(now)) line.add("预计还需 " + duration_text(*left));
  return fitted_line(std::move(line.pieces()), max_columns);
}

}  // namespace ravik::cli
