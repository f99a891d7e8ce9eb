// `ravik trace show` end to end: a trace made here with the Playwright
// client is served by the built command and read back in a page of our own,
// and shown in a Chromium window on a virtual X display (Xvfb); each time
// the command is ended by a signal and leaves nothing running behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "cli/terminal/exit_codes.h"
#include "playwright/browser_test_support.h"
#include "process/spawn.h"
#include "ravik/run_sync.h"
#include "tests/support/bounded_poll.h"
#include "tests/support/cli_test_support.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using process::ProcessRequest;
using process::ProcessResult;
using process::run_process;
using testing_support::Environment;
using testing_support::ProcessTree;
using testing_support::ravik_request;
using testing_support::TempDir;

constexpr std::chrono::milliseconds kGrace{5000};

// A virtual X display for the test's lifetime.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ =
        process::spawn({.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                        .environment = {"PATH=/usr/bin:/bin"},
                        .stdin_fd = -1,
                        .stdout_fd = ready[1],
                        .stderr_fd = -1,
                        .working_dir = {},
                        .end_with_parent = true});
    ::close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd entry{.fd = ready[0], .events = POLLIN, .revents = 0};
    char c = 0;
    while (::poll(&entry, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    name_ = ":" + number;
  }
  ~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class TraceShowTest : public testing::Test {
 protected:
  // A trace of one page visit, in `run_dir_`, made once for the suite.
  static void SetUpTestSuite() {
    traces_ = new TempDir;
    playwright::testing::TestServer server;
    server.page("/traced", "<p>追踪页</p>");
    const std::string profile = (traces_->path() / "profile").string();
    const playwright::LaunchPersistentContextOptions options = playwright::testing::launch_options(profile);
    const fs::path archive = traces_->path() / "run" / "trace.zip";
    ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
      playwright::Playwright pw = co_await playwright::async_playwright().start();
      playwright::BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
      playwright::Tracing tracing = context.tracing();
      co_await tracing.start({.screenshots = true, .snapshots = true});
      playwright::Page page = co_await context.new_page();
      co_await page.goto_(server.url("/traced"));
      co_await tracing.stop(archive);
      co_await context.close();
      co_await pw.stop();
    });
    traced_url_ = server.url("/traced");
  }
  static void TearDownTestSuite() { delete traces_; }

  static fs::path run_dir() { return traces_->path() / "run"; }

  // Runs `ravik trace show` with `args`; once it named the viewer's address
  // on standard error, hands that to `act` and then sends `signal_number`
  // (0: none).
  // Every process seen below the command is kept in `tree_`.
  ProcessResult show(const std::vector<std::string>& args, const Environment& environment, int signal_number,
                     const std::function<void(const std::string& address)>& act) {
    std::vector<std::string> command = {"trace", "show"};
    command.insert(command.end(), args.begin(), args.end());
    ProcessRequest request = ravik_request(command, temp_.path() / "config", temp_.path(), environment);
    request.deadline = std::chrono::seconds(120);
    bool signalled = false;
    request.on_progress = [&](pid_t pid, const std::string& err) {
      tree_.note_descendants(pid);
      std::smatch found;
      if (signalled || !std::regex_search(err, found, std::regex("追踪查看器：(http://127\\.0\\.0\\.1:[0-9]+)")))
        return;
      signalled = true;
      try {
        act(found[1]);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();  // the command is still ended below
      }
      tree_.note_descendants(pid);
      ::kill(pid, signal_number);
    };
    return run_process(request);
  }

  static inline TempDir* traces_ = nullptr;
  static inline std::string traced_url_;
  TempDir temp_;
  ProcessTree tree_;
};

TEST_F(TraceShowTest, TheServedViewerShowsTheTracedVisitUntilCtrlC) {
  std::string viewer_text;
  const ProcessResult shown = show({run_dir().string(), "--port", "0"}, {}, SIGINT, [&](const std::string& address) {
    TempDir profile;
    const std::string profile_dir = (profile.path() / "p").string();
    const auto options = playwright::testing::launch_options(profile_dir);
    viewer_text = ravik::run_sync([&](asio::io_context&) -> asio::awaitable<std::string> {
      playwright::Playwright pw = co_await playwright::async_playwright().start();
      playwright::BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
      playwright::Page page = co_await context.new_page();
      co_await page.goto_(address);
      co_await page.locator("text=/traced").first().wait_for();
      std::string text = co_await page.locator("body").inner_text();
      co_await context.close();
      co_await pw.stop();
      co_return text;
    });
  });
  EXPECT_EQ(shown.exit_code, 128 + SIGINT) << shown.err;
  EXPECT_NE(viewer_text.find(traced_url_), std::string::npos) << viewer_text;
  EXPECT_NE(shown.err.find("按 Ctrl-C 结束"), std::string::npos) << shown.err;
  EXPECT_GE(tree_.size(), 1u) << "the viewer's server ran below the command";
  EXPECT_EQ(tree_.still_running(kGrace), std::vector<pid_t>{});
}

// True when a window of `display` has `title`, as xwininfo lists them.
bool display_shows(const std::string& display, const std::string& title) {
  ProcessRequest request;
  request.argv = {"/usr/bin/xwininfo", "-root", "-tree"};
  request.environment = {{"DISPLAY", display}};
  request.deadline = std::chrono::seconds(10);
  return run_process(request).out.find(title) != std::string::npos;
}

TEST_F(TraceShowTest, TheWindowOpensOnTheDisplayAndSigtermEndsItAndTheViewer) {
  const VirtualDisplay display;
  TempDir temporary;
  bool window_seen = false;
  const ProcessResult shown =
      show({run_dir().string()},
           {{"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", std::nullopt}, {"TMPDIR", temporary.path().string()}},
           SIGTERM, [&](const std::string&) {
             window_seen = test_support::holds_within(
                 std::chrono::seconds(60), [&] { return display_shows(display.name(), "Playwright Trace Viewer"); });
           });
  EXPECT_TRUE(window_seen) << shown.err;
  EXPECT_EQ(shown.exit_code, 128 + SIGTERM) << shown.err;
  EXPECT_NE(shown.err.find("关闭窗口即结束"), std::string::npos) << shown.err;
  EXPECT_GE(tree_.size(), 2u) << "the server and Chromium ran below the command";
  EXPECT_EQ(tree_.still_running(kGrace), std::vector<pid_t>{});
  for (const auto& left : fs::directory_iterator(temporary.path())) ADD_FAILURE() << "left: " << left.path();
}

TEST_F(TraceShowTest, AWindowThatCannotOpenIsReportedAndTheViewerEnded) {
  // A display nobody serves: Chromium gives up at once, unsignalled.
  const ProcessResult shown = show({run_dir().string()}, {{"DISPLAY", ":1999"}, {"WAYLAND_DISPLAY", std::nullopt}}, 0,
                                   [](const std::string&) {});
  EXPECT_EQ(shown.exit_code, kExitError) << shown.err;
  EXPECT_NE(shown.err.find("错误：Chromium 窗口异常退出"), std::string::npos) << shown.err;
  EXPECT_EQ(tree_.still_running(kGrace), std::vector<pid_t>{});
}

}  // namespace
}  // namespace ravik::cli
