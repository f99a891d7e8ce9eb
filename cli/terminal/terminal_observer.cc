/*
 * Forwards an operation's events to the terminal: notices become standard-error lines, while
 * steps, item starts and pauses drive the one progress indicator.
 */
#include "cli/terminal/terminal_observer.h"

#include <iostream>

#include "cli/batch/batch_report.h"

namespace ravik::cli {

// Flushed at once so each notice appears while the operation still runs.
void NoticeLines::notice(const std::string& text) { std::cerr << "注意：" << text << '\n' << std::flush; }

void TerminalObserver::step(const ProgressStep& step) { indicator_.show_step(step); }

void TerminalObserver::item_starting(const app::BatchItemStart& start) { indicator_.set_label(progress_label(start)); }

void TerminalObserver::pause_starting(std::chrono::milliseconds length) { indicator_.show_pause(length); }

}  // namespace ravik::cli
