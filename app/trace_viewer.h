// Showing a run's Playwright trace: the pinned driver serves its trace
// viewer on a loopback port, and the system Chromium shows that address in
// an app window on a temporary profile of its own; or, where there is no
// display, the viewer is only served, for a browser elsewhere on this
// machine. The operation ends and reaps both processes (and removes the
// profile) whichever way the viewing ends: the window closed, the caller
// cancelled, or a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/cancellation.h"
#include "ravik/export/app_export.h"

namespace ravik::app {

// Why a trace cannot be shown, in the user's words.
class RAVIK_APP_EXPORT TraceViewerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TraceViewerRequest {
  std::filesystem::path path;  // a trace file, or a run directory holding trace.zip
  // Serve only, on this port of 127.0.0.1 (0: any free one); none: open a
  // window, which needs a display.
  std::optional<std::uint16_t> port;
};

enum class TraceViewerEnd {
  window_closed,  // the user closed the viewer's window
  cancelled,      // the token was cancelled
};

// The trace that `path` names: the file itself, or trace.zip in the run
// directory it names. Throws TraceViewerError when there is none.
RAVIK_APP_EXPORT std::filesystem::path locate_trace(const std::filesystem::path& path);

// Shows the trace as the request says; tells `on_address` the viewer's
// address once it is served, then waits for the window to close or for
// `cancel`. Throws TraceViewerError (no display, no Chromium, the viewer or
// the window failing) and playwright::DriverNotInstalledError.
RAVIK_APP_EXPORT TraceViewerEnd show_trace(const TraceViewerRequest& request, const CancellationToken& cancel,
                                           const std::function<void(const std::string& address)>& on_address);

}  // namespace ravik::app
