/*
 * Defines the `trace show` subcommand, which opens a saved Playwright trace through
 * app::show_trace. It also defines report_trace, the notice printed after a traced run. Parsing
 * fills shared path and port values, and the stored action turns them into a TraceViewerRequest.
 * show_trace then waits for the viewer to end under an InterruptWatch.
 */
#include "cli/browser/trace_commands.h"

#include <iostream>
#include <memory>
#include <optional>

#include "app/trace_viewer.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/interrupt_watch.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;

// Sentinel for "no --port given", chosen outside the accepted range of 0 to 65535.
constexpr int kNoPort = -1;
constexpr int kLargestPort = 65535;

// Shows the trace until its window is closed or, when only serving, until
// Ctrl-C; the viewer's address goes to standard error.
int show_trace(const app::TraceViewerRequest& request) {
  const InterruptWatch watch;
  const bool serving_only = request.port.has_value();
  const app::TraceViewerEnd end = app::show_trace(request, watch.token(), [serving_only](const std::string& address) {
    std::cerr << "追踪查看器：" << address
              << (serving_only ? "（请用本机的浏览器打开；按 Ctrl-C 结束）" : "（关闭窗口即结束）") << '\n'
              << std::flush;
  });
  // Any end other than a closed window is treated as an interrupt, and the exit status is derived
  // from the caught signal.
  if (end == app::TraceViewerEnd::window_closed) return kExitCompleted;
  std::cerr << kInterruptedMessage << '\n' << std::flush;
  return interrupted_exit_status(watch.signal_number());
}

}  // namespace

void report_trace(const fs::path& trace) {
  std::error_code ec;
  // An error from the check also counts as "not a regular file", so the failure notice is printed.
  if (!fs::is_regular_file(trace, ec)) {
    std::cerr << "未能保存 Playwright 追踪：" << trace.string() << '\n' << std::flush;
    return;
  }
  std::cerr << "Playwright 追踪已保存：" << trace.string() << "（用 ravik trace show " << trace.string()
            << " 查看）\n注意：追踪文件包含本次会话的 Cookie 与页面内容，请勿随意分享\n"
            << std::flush;
}

void add_trace_commands(CLI::App& app, CommandAction& action) {
  CLI::App* trace = app.add_subcommand("trace", "Playwright 追踪");
  trace->require_subcommand(1);
  auto path = std::make_shared<std::string>();
  auto port = std::make_shared<int>(kNoPort);
  CLI::App* show =
      trace->add_subcommand("show", "在 Playwright 追踪查看器中打开追踪（系统 Chromium 的窗口，关闭窗口即结束）");
  show->add_option("PATH", *path, "运行目录（其中的 trace.zip），或追踪文件本身")->required();
  show->add_option("--port", *port,
                   "不打开窗口，只在本机 127.0.0.1 的这个端口提供查看器（0：任选空闲端口），按 Ctrl-C 结束；"
                   "没有图形界面时使用")
      ->check(integer_in_range(0, kLargestPort));
  show->callback([&action, path, port] {
    action = [path, port]() -> int {
      app::TraceViewerRequest request{.path = *path, .port = std::nullopt};
      // The range check on --port keeps the value within 0 to 65535, so the cast cannot wrap.
      if (*port != kNoPort) request.port = static_cast<std::uint16_t>(*port);
      return show_trace(request);
    };
  });
}

}  // namespace ravik::cli
