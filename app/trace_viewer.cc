#include "app/trace_viewer.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "app/internal/child_process.h"
#include "app/internal/trace_viewer_parts.h"
#include "app/run_layout.h"
#include "playwright/browser_type.h"
#include "playwright/driver_location.h"
#include "process/spawn.h"

extern char** environ;

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using detail::ChildProcess;

constexpr std::chrono::seconds kServerStartTimeout{30};
constexpr std::string_view kListeningPrefix = "Listening on ";

// Ends a message with the last thing a failed child said, if anything.
std::string with_last_words(std::string message, const ChildProcess& child) {
  const std::string said = child.last_output_line();
  if (!said.empty()) message += "：" + said;
  return message;
}

// Waits until one of `fds` turns readable (negative ones are passed over);
// answers its index, or fds.size() once `deadline` passed.
std::size_t wait_for_any(const std::vector<int>& fds, std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> entries;
  for (const int fd : fds) entries.push_back({.fd = fd, .events = POLLIN, .revents = 0});
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fds.size();
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(std::min<long>(left.count(), 60000)));
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].revents != 0) return i;
    }
  }
}

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

// The driver's viewer server for one trace on 127.0.0.1.
class ViewerServer {
 public:
  ViewerServer(const fs::path& trace, std::uint16_t port, const CancellationToken& cancel)
      : process_(command(trace, port), environment()) {
    const auto deadline = std::chrono::steady_clock::now() + kServerStartTimeout;
    std::string output;
    for (;;) {
      const std::size_t ready = wait_for_any({cancel.notice_fd(), process_.output_fd()}, deadline);
      if (ready == 0) return;  // cancelled: address() stays empty
      if (ready == 2)
        throw TraceViewerError("追踪查看器在 " + std::to_string(kServerStartTimeout.count()) + " 秒内没有启动");
      output += process_.read_output();
      if (auto address = detail::viewer_address_in(output)) {
        address_ = std::move(*address);
        return;
      }
      if (process_.output_ended()) throw TraceViewerError(with_last_words("追踪查看器未能启动", process_));
    }
  }

  [[nodiscard]] const std::string& address() const { return address_; }
  ChildProcess& process() { return process_; }

 private:
  static std::vector<std::string> command(const fs::path& trace, std::uint16_t port) {
    const playwright::DriverLocation driver = playwright::locate_driver();
    return {driver.node.string(), driver.cli_js.string(),      "show-trace", "--host", "127.0.0.1", "--port",
            std::to_string(port), fs::absolute(trace).string()};
  }

  // Ours, and one switch: serving on a port, the driver would also hand the
  // address to the desktop's default browser through xdg-open, a detached
  // process nobody ends. The pinned driver leaves that out when it takes
  // itself to be run by a coding agent, which CLAUDECODE tells it; that is
  // the only thing the variable changes for `show-trace`.
  static std::vector<std::string> environment() {
    std::vector<std::string> entries =
        process::environment_entries(environ, [](std::string_view name) { return name != "CLAUDECODE"; });
    entries.emplace_back("CLAUDECODE=1");
    return entries;
  }

  ChildProcess process_;
  std::string address_;
};

// A temporary directory for the window's profile, removed with everything
// in it.
class TemporaryProfile {
 public:
  TemporaryProfile() {
    std::string pattern = (fs::temp_directory_path() / "ravik-trace-viewer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw TraceViewerError("无法创建临时浏览器配置目录 " + pattern + "：" + std::generic_category().message(errno));
    }
    path_ = pattern;
  }
  ~TemporaryProfile() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryProfile(const TemporaryProfile&) = delete;
  TemporaryProfile& operator=(const TemporaryProfile&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The system Chromium, checked before anything starts.
std::string usable_chromium() {
  const std::string chromium = playwright::system_chromium_path();
  if (::access(chromium.c_str(), X_OK) != 0) {
    throw TraceViewerError("找不到 Chromium：" + chromium +
                           "（请安装 chromium 软件包，或用环境变量 RAVIK_CHROMIUM_PATH 指定其路径）");
  }
  return chromium;
}

// Waits while the server is serving; answers cancelled once `cancel` is.
TraceViewerEnd serve_until_cancelled(ViewerServer& server, const CancellationToken& cancel) {
  for (;;) {
    const std::size_t ready =
        wait_for_any({cancel.notice_fd(), server.process().exit_fd(), server.process().output_fd()}, kNoDeadline);
    if (ready == 0) return TraceViewerEnd::cancelled;
    server.process().read_output();
    if (ready == 1) throw TraceViewerError(with_last_words("追踪查看器意外退出", server.process()));
  }
}

// Shows the served viewer in a Chromium window until it is closed.
TraceViewerEnd show_in_window(ViewerServer& server, const std::string& chromium, const CancellationToken& cancel) {
  const TemporaryProfile profile;
  // Chromium's own temporary files (its single-instance socket among them,
  // which a signalled Chromium leaves behind) go inside the profile too.
  std::vector<std::string> environment =
      process::environment_entries(environ, [](std::string_view name) { return name != "TMPDIR"; });
  environment.push_back("TMPDIR=" + profile.path().string());
  ChildProcess window(detail::viewer_window_command(chromium, server.address(), profile.path()), environment);
  for (;;) {
    const std::size_t ready = wait_for_any({cancel.notice_fd(), window.exit_fd(), server.process().exit_fd(),
                                            window.output_fd(), server.process().output_fd()},
                                           kNoDeadline);
    if (ready == 0) return TraceViewerEnd::cancelled;
    window.read_output();
    server.process().read_output();
    if (ready == 1) {
      const int status = window.end();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return TraceViewerEnd::window_closed;
      throw TraceViewerError(with_last_words("Chromium 窗口异常退出", window));
    }
    if (ready == 2) throw TraceViewerError(with_last_words("追踪查看器意外退出", server.process()));
  }
}

}  // namespace

fs::path locate_trace(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    const fs::path trace = path / run_layout::kTraceFile;
    if (fs::is_regular_file(trace, ec)) return trace;
    throw TraceViewerError("文件夹 " + path.string() + " 里没有追踪文件 " + std::string(run_layout::kTraceFile) +
                           "（用 --trace 运行才会留下追踪）");
  }
  if (fs::is_regular_file(status)) return path;
  throw TraceViewerError("找不到追踪文件或运行目录 " + path.string());
}

TraceViewerEnd show_trace(const TraceViewerRequest& request, const CancellationToken& cancel,
                          const std::function<void(const std::string& address)>& on_address) {
  const fs::path trace = locate_trace(request.path);
  std::string chromium;
  if (!request.port) {
    if (!detail::has_display()) {
      throw TraceViewerError(
          "没有图形界面（未设置 DISPLAY 或 WAYLAND_DISPLAY），无法打开查看器窗口；"
          "可加 --port 0 只在本机提供查看器，再用本机的浏览器打开给出的地址");
    }
    chromium = usable_chromium();
  }
  ViewerServer server(trace, request.port.value_or(0), cancel);
  if (server.address().empty()) return TraceViewerEnd::cancelled;
  on_address(server.address());
  return request.port ? serve_until_cancelled(server, cancel) : show_in_window(server, chromium, cancel);
}

namespace detail {

std::optional<std::string> viewer_address_in(std::string_view output) {
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) break;  // an incomplete line
    const std::string_view line = output.substr(start, end - start);
    if (line.starts_with(kListeningPrefix)) {
      const std::string_view address = line.substr(kListeningPrefix.size());
      if (address.starts_with("http://")) return std::string(address.substr(0, address.find_last_not_of("\r ") + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::vector<std::string> viewer_window_command(const std::string& chromium, const std::string& address,
                                               const fs::path& profile) {
  std::vector<std::string> command = {chromium,
                                      "--app=" + address,
                                      "--user-data-dir=" + profile.string(),
                                      "--window-size=1280,800",
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--disable-quic"};
  if (::geteuid() == 0) command.emplace_back("--no-sandbox");  // Chromium's sandbox refuses to run as root
  return command;
}

}  // namespace detail
}  // namespace ravik::app
