/*
 * Draws a one-line progress display on standard error and redraws it in place on an asio timer.
 * All drawing state sits in a shared State guarded by its mutex. Each public call locks it,
 * updates the ProgressLine, then redraws or clears. start() arms a tick that re-arms itself and
 * holds the State only weakly. stop() cancels that tick and clears the line, and pause() and
 * resume() nest through a depth counter.
 */
#include "cli/terminal/progress_indicator.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include "cli/terminal/terminal_size.h"

namespace ravik::cli {
namespace {

// Carriage return, then erase to end of line: each draw overwrites the previous line in place.
constexpr std::string_view kClearLine = "\r\x1b[K";

// Writes all of `text`, going on after partial writes; it gives up silently on an error or a write
// of zero bytes.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The columns a line drawn on standard error's terminal may take: one
// short of its width, so that the cursor never waits past the last column
// (where some terminals wrap at once); no bound when the width is unknown.
std::size_t line_columns() {
  const std::optional<std::size_t> columns = terminal_columns(STDERR_FILENO);
  return columns ? *columns - 1 : static_cast<std::size_t>(-1);
}

}  // namespace

// enabled_ is fixed here. When standard error is no terminal, start() never sets running, so
// nothing is drawn or ticked, but show_step still writes step lines.
ProgressIndicator::ProgressIndicator(asio::io_context& loop, std::string label, std::chrono::milliseconds tick_period,
                                     bool step_lines)
    : enabled_(isatty(STDERR_FILENO) == 1),
      state_(std::make_shared<State>(loop, std::move(label), tick_period, step_lines)) {}

ProgressIndicator::~ProgressIndicator() { stop(); }

void ProgressIndicator::start() {
  {
    std::lock_guard lock(state_->mutex);
    // The clock restarts even when disabled, so the elapsed times on step lines count from
    // start().
    state_->line.restart(std::chrono::steady_clock::now());
    if (!enabled_) return;
    state_->running = true;
    state_->draw_locked();
  }
  // Armed outside the lock, and only when enabled.
  schedule_tick(state_);
}

void ProgressIndicator::stop() {
  std::lock_guard lock(state_->mutex);
  if (!state_->running) return;
  state_->running = false;
  // Cancelling completes the pending wait with an error, and the tick handler returns on it.
  state_->timer.cancel();
  state_->clear_locked();
}

void ProgressIndicator::pause() {
  std::lock_guard lock(state_->mutex);
  // Pauses nest: drawing returns only once every pause has been resumed.
  ++state_->pause_depth;
  state_->clear_locked();
}

void ProgressIndicator::resume() {
  std::lock_guard lock(state_->mutex);
  // An extra resume is ignored, so the depth never goes below zero.
  if (state_->pause_depth > 0) --state_->pause_depth;
  state_->draw_locked();
}

void ProgressIndicator::show_step(const ProgressStep& step) {
  std::lock_guard lock(state_->mutex);
  const auto now = std::chrono::steady_clock::now();
  state_->line.note(step, now);
  if (state_->step_lines) {
    // Clears the in-place line first so the step's own line starts at column zero; draw_locked
    // then draws the progress line again beneath it.
    state_->clear_locked();
    write_stderr(step_log_line(step, std::chrono::system_clock::now(), state_->line.elapsed(now)) + "\n");
  }
  state_->draw_locked();
}

void ProgressIndicator::set_label(LineLabel label) {
  std::lock_guard lock(state_->mutex);
  state_->line.set_label(std::move(label));
  state_->draw_locked();
}

void ProgressIndicator::show_pause(std::chrono::milliseconds length) {
  std::lock_guard lock(state_->mutex);
  state_->line.pause_until(std::chrono::steady_clock::now() + length);
  state_->draw_locked();
}

void ProgressIndicator::schedule_tick(const std::shared_ptr<State>& state) {
  state->timer.expires_after(state->tick_period);
  state->timer.async_wait([weak_state = std::weak_ptr<State>(state)](const std::error_code& error) {
    const std::shared_ptr<State> alive_state = weak_state.lock();
    if (error || !alive_state) return;
    {
      std::lock_guard lock(alive_state->mutex);
      // stop() may have run between the timer firing and this lock; not re-arming here ends the
      // ticks.
      if (!alive_state->running) return;
      alive_state->draw_locked();
    }
    schedule_tick(alive_state);
  });
}

void ProgressIndicator::State::draw_locked() {
  if (!running || pause_depth > 0) return;
  write_stderr(std::string(kClearLine) + line.text(std::chrono::steady_clock::now(), line_columns()));
  drawn = true;
}

void ProgressIndicator::State::clear_locked() {
  if (!drawn) return;
  write_stderr(kClearLine);
  drawn = false;
}

}  // namespace ravik::cli
