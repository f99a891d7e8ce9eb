/*
 * Keeps one Playwright driver and one persistent Chromium context per test process. The first
 * new_shared_page() call creates them, and a gtest global environment closes them after the last
 * test. Every coroutine goes through run() on the single shared_loop(), so the shared driver's
 * reader stays on that loop between tests. The file also defines the shared loopback routes and
 * reads /proc to list live processes by command line and their parents.
 */
#include "playwright/browser_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/proc_file.h"

namespace playwright::testing {

namespace {

namespace fs = std::filesystem;

// Everything the shared browser needs; profile_dir is attached only after the launch coroutine has
// returned.
struct SharedBrowser {
  Playwright playwright;
  BrowserContext context;
  std::unique_ptr<TempDir> profile_dir;
};

// A function-local static, so shared_browser() and the teardown see the same slot, built on first
// use.
std::unique_ptr<SharedBrowser>& shared_browser_slot() {
  static std::unique_ptr<SharedBrowser> browser;
  return browser;
}

SharedBrowser& shared_browser() {
  auto& slot = shared_browser_slot();
  if (!slot) {
    // If the launch throws, run() rethrows before the slot is assigned, so the slot stays empty
    // and the next call launches again.
    auto profile_dir = std::make_unique<TempDir>();
    const std::string profile = (profile_dir->path() / "profile").string();
    slot = run([&]() -> asio::awaitable<std::unique_ptr<SharedBrowser>> {
      Playwright pw = co_await async_playwright().start();
      const LaunchPersistentContextOptions options = launch_options(profile);
      BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
      co_return std::make_unique<SharedBrowser>(SharedBrowser{std::move(pw), std::move(context), nullptr});
    });
    // Keeps the profile directory's owner alive as long as the context that uses it.
    slot->profile_dir = std::move(profile_dir);
  }
  return *slot;
}

// Closes the shared browser after the last test.
class SharedBrowserEnvironment : public ::testing::Environment {
 public:
  // Closes the context before stopping the driver; if no test ever asked for a page, the slot is
  // empty and nothing runs.
  void TearDown() override {
    auto& slot = shared_browser_slot();
    if (!slot) return;
    run([&]() -> asio::awaitable<void> {
      co_await slot->context.close();
      co_await slot->playwright.stop();
    });
    slot.reset();
  }
};

// gtest takes ownership of the environment and calls its TearDown() once after the last test.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SharedBrowserEnvironment);

pid_t parent_of(pid_t pid) {
  // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces.
  const std::string stat = ravik::test_support::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // Searches for the last ')' so that comm may hold spaces or parentheses: "42 (a) b) S 7 ..."
  // yields state S and ppid 7.
  const auto end_of_comm = stat.rfind(')');
  if (end_of_comm == std::string::npos) return -1;
  char state = 0;
  int ppid = -1;
  // An empty or malformed line and a zombie all give -1, which callers read as a process that is
  // gone.
  if (std::sscanf(stat.c_str() + end_of_comm + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') return -1;
  return ppid;
}

}  // namespace

asio::io_context& shared_loop() {
  static asio::io_context loop;
  return loop;
}

Page new_shared_page() {
  SharedBrowser& browser = shared_browser();
  return run([&]() -> asio::awaitable<Page> { co_return co_await browser.context.new_page(); });
}

TestServer::TestServer() {
  page("/page/plain", "<p>plain</p>");
  hold("/hold");
  route("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page/plain"); });
  route("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "visit=1; Max-Age=86400; Path=/");
    res.set_content(ravik::test_support::html_document("<p>cookie set</p>"), "text/html; charset=utf-8");
  });
  route("/echo-cookie", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(ravik::test_support::html_document("<p id=\"cookie\">" + req.get_header_value("Cookie") + "</p>"),
                    "text/html; charset=utf-8");
  });
}

LaunchPersistentContextOptions launch_options(const std::string& profile) {
  return {.user_data_dir = profile,
          .headless = true,
          .channel = "chromium",
          .viewport = ViewportSize{.width = 1440, .height = 900},
          .locale = "zh-CN"};
}

std::vector<pid_t> processes_with_argument(const std::string& needle) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid() || parent_of(pid) < 0) continue;  // gone or a zombie
    std::string cmdline = ravik::test_support::read_proc_file(entry.path() / "cmdline");
    // Arguments are NUL-separated; once turned into spaces, a needle can match inside one argument
    // or across two.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) != std::string::npos) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> driver_processes_of(pid_t parent) {
  std::vector<pid_t> drivers;
  // Filters by the driver argument first, then keeps only the direct children of parent.
  for (pid_t pid : processes_with_argument("run-driver")) {
    if (parent_of(pid) == parent) drivers.push_back(pid);
  }
  return drivers;
}

}  // namespace playwright::testing
