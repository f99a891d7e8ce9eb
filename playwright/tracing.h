// Tracing: the recording of a browser context's activity (actions, network,
// console, DOM snapshots, screenshots) into an archive that Playwright's own
// trace viewer opens (`node <playwright-core>/cli.js show-trace FILE`).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "ravik/export/playwright_export.h"

namespace playwright {

namespace detail {
class TracingImpl;
}

struct TracingStartOptions {
  bool screenshots = false;  // a screencast of the pages
  bool snapshots = false;    // DOM snapshots before and after each action
  std::optional<std::chrono::milliseconds> timeout{};
};

struct TracingStopOptions {
  std::optional<std::chrono::milliseconds> timeout{};  // each driver call's own limit
};

struct TracingPauseOptions {
  // The title of a mark left in the recording where the pause begins, so
  // that the viewer shows that something was left out; empty: no mark.
  std::string mark{};
  std::optional<std::chrono::milliseconds> timeout{};  // each driver call's own limit
};

struct TracingResumeOptions {
  std::optional<std::chrono::milliseconds> timeout{};  // each driver call's own limit
};

class RAVIK_PLAYWRIGHT_EXPORT Tracing {
 public:
  explicit Tracing(std::shared_ptr<detail::TracingImpl> impl);

  // Starts recording. Throws Error when the context is already tracing
  // (also while paused) or has gone away.
  asio::awaitable<void> start(TracingStartOptions options = {});
  // Stops recording until resume(), keeping what was recorded so far for
  // stop(). Nothing that happens in between is recorded, not even in the
  // driver's working files: no action with its parameters, no network
  // request or response, no DOM snapshot, screenshot or console message.
  // Throws Error when not recording.
  asio::awaitable<void> pause(TracingPauseOptions options = {});
  // Records again, with the options start() was given, as a new part of the
  // same archive. Throws Error when not paused.
  asio::awaitable<void> resume(TracingResumeOptions options = {});
  // Ends the recording (also a paused one) and saves its archive (a zip) at
  // `path`, every part recorded since start() in one file, readable by its
  // owner only: the archive holds the session's cookies and the pages'
  // contents. Missing parent directories are created; an existing file is
  // replaced; the file appears whole or not at all. The recording is ended
  // also when saving fails; the failure is then thrown as Error.
  asio::awaitable<void> stop(const std::filesystem::path& path, TracingStopOptions options = {});

 private:
  std::shared_ptr<detail::TracingImpl> impl_;
};

}  // namespace playwright
