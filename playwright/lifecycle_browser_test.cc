// Driver and browser lifecycle: persistent profiles, the pages of a context,
// and that no driver or Chromium process outlives the client, however it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "playwright/browser_test_support.h"
#include "ravik/run_sync.h"
#include "tests/support/scoped_environment_variable.h"

namespace playwright {
namespace {

using std::chrono::milliseconds;
using testing::driver_processes_of;
using testing::processes_with_argument;
using testing::ProcessWatch;
using ScopedEnv = ravik::test_support::ScopedEnvironmentVariable;

// Bound on how long a ProcessWatch waits for watched driver and Chromium processes to disappear
// once a flow has ended.
constexpr milliseconds kExitWait{30000};

// Reads the file byte for byte, so NUL-separated /proc files such as cmdline and environ come back
// whole; a file that cannot be opened yields "".
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Members are initialized in declaration order: dir before profile, which is built from
// dir.path(), then profile_text and the options made from it. old_drivers is declared last and
// snapshots the drivers already running when the fixture is constructed, before the test body
// starts.
class LifecycleTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path profile = dir.path() / "profile";
  std::string profile_text = profile.string();
  LaunchPersistentContextOptions options = testing::launch_options(profile_text);
  testing::TestServer server;

  // A browser counts only if it carries this test's own --user-data-dir, so Chromium processes on
  // other profiles are ignored.
  std::vector<pid_t> chromium_processes() const { return processes_with_argument("--user-data-dir=" + profile_text); }
  // The browser process's command line, its arguments separated by spaces;
  // "" when none runs on the profile.
  std::string browser_command_line() const {
    // Helper processes such as renderers carry a --type= switch, and the browser process does not;
    // the first process without one is returned.
    for (pid_t pid : chromium_processes()) {
      std::string command_line = read_text("/proc/" + std::to_string(pid) + "/cmdline");
      // NULs become spaces, so " --type=" and the switches the tests look for can be found at
      // argument boundaries.
      std::replace(command_line.begin(), command_line.end(), '\0', ' ');
      if (command_line.find(" --type=") == std::string::npos) return command_line;  // not a helper process
    }
    return "";
  }
  // Drivers this process started since the test began (the suite's shared
  // driver may be running too).
  std::vector<pid_t> new_drivers() const {
    std::vector<pid_t> drivers = driver_processes_of(::getpid());
    // Drops every driver that was already present in the snapshot taken at construction, leaving
    // only those started by the test.
    std::erase_if(drivers, [&](pid_t pid) {
      return std::find(old_drivers.begin(), old_drivers.end(), pid) != old_drivers.end();
    });
    return drivers;
  }

  const std::vector<pid_t> old_drivers = driver_processes_of(::getpid());
};

// The first run sets a cookie and closes the context, so the profile is written; the second run
// launches on the same profile and expects to read "visit=1" back.
TEST_F(LifecycleTest, ProfileKeepsACookieAcrossLaunches) {
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    EXPECT_FALSE(context.pages().empty());
    Page page = context.pages().front();
    co_await page.goto_(server.url("/set-cookie"));
    co_await context.close();
    co_await pw.stop();
  });
  const std::string cookie = ravik::run_sync([&](asio::io_context&) -> asio::awaitable<std::string> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    Page page = context.pages().front();
    co_await page.goto_(server.url("/echo-cookie"));
    std::string text = co_await page.locator("#cookie").inner_text();
    co_await context.close();
    co_await pw.stop();
    co_return text;
  });
  EXPECT_EQ(cookie, "visit=1");
}

TEST_F(LifecycleTest, FirstPageOrNewPageAndNoProcessLeftAfterClose) {
  ProcessWatch driver;
  ProcessWatch browser;
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    const auto drivers = new_drivers();
    EXPECT_EQ(drivers.size(), 1u);
    driver.watch(drivers);
    browser.watch(chromium_processes());

    const std::vector<Page> initial = context.pages();
    EXPECT_EQ(initial.size(), 1u);  // the persistent context opens one blank page
    Page second = co_await context.new_page();
    const std::vector<Page> now = context.pages();
    EXPECT_EQ(now.size(), initial.size() + 1);
    // The new page is appended at the back, while the page opened at launch stays at the front.
    EXPECT_TRUE(now.back() == second);
    EXPECT_TRUE(now.front() == initial.front());

    co_await context.close();
    co_await pw.stop();
  });
  // A zero wait is enough for the driver, because stop() has already reaped it; the browser may
  // take longer to end after close().
  EXPECT_TRUE(driver.all_ended(milliseconds(0)));  // stop() reaped it
  EXPECT_TRUE(browser.all_ended(kExitWait));
  EXPECT_TRUE(chromium_processes().empty());
}

// The failure is held in an exception_ptr because co_await is not allowed inside a catch handler.
// Cleanup runs first, and the rethrow afterwards lets EXPECT_THROW see the TimeoutError.
TEST_F(LifecycleTest, FailedFlowAndDroppedHandleLeaveNoProcess) {
  // A flow fails; the context is closed and the driver stopped after it.
  ProcessWatch failed_flow;
  EXPECT_THROW(ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
                 Playwright pw = co_await async_playwright().start();
                 BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
                 failed_flow.watch(chromium_processes());
                 std::exception_ptr failure;
                 try {
                   co_await context.pages().front().locator("#never").click({.timeout = milliseconds(200)});
                 } catch (...) {
                   failure = std::current_exception();
                 }
                 co_await context.close();
                 co_await pw.stop();
                 std::rethrow_exception(failure);
               }),
               TimeoutError);
  EXPECT_TRUE(failed_flow.all_ended(kExitWait));

  // A flow that drops the driver handle without stop() (as a failed enter
  // may): the driver and its browser still end.
  ProcessWatch dropped_handle;
  // The coroutine ends without close() or stop(), so the context and the Playwright handle are
  // simply dropped. Once run_sync returns, no driver started by this test is still listed.
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    co_await pw.chromium.launch_persistent_context(options);
    dropped_handle.watch(new_drivers());
    dropped_handle.watch(chromium_processes());
  });
  EXPECT_TRUE(new_drivers().empty());
  EXPECT_TRUE(dropped_handle.all_ended(kExitWait));
}

// The driver is killed 200 ms into a wait that has no time-out. The pending call must fail with a
// plain Error rather than TimeoutError, and later calls must fail too, including a call made after
// stop().
TEST_F(LifecycleTest, DriverDyingMidCallFailsThePendingCallAndLaterCallsFail) {
  server.page("/page", "<p>页</p>");
  ProcessWatch browser;
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    Page page = context.pages().front();
    co_await page.goto_(server.url("/page"));
    const auto drivers = new_drivers();
    EXPECT_EQ(drivers.size(), 1u);
    browser.watch(chromium_processes());

    // Kill the driver while a call that would never end is pending.
    const WaitForOptions forever{.timeout = milliseconds(0)};
    asio::steady_timer kill_soon(co_await asio::this_coro::executor, milliseconds(200));
    // The error code is ignored, so the kill happens even if the timer wait is cancelled.
    kill_soon.async_wait([&](const asio::error_code&) {
      for (pid_t pid : drivers) ::kill(pid, SIGKILL);
    });
    try {
      co_await page.locator("#never").wait_for(forever);
      ADD_FAILURE() << "the pending call ended without an error";
    } catch (const TimeoutError&) {
      ADD_FAILURE() << "reported as a time-out";
    } catch (const Error& e) {
      // rfind(..., 0) == 0 checks that the message begins with this text; anything the driver
      // wrote may follow it.
      EXPECT_EQ(std::string(e.what()).rfind("Locator.wait_for: the Playwright driver exited unexpectedly", 0), 0u)
          << e.what();
    }
    EXPECT_THROW(co_await page.locator("p").count(), Error);
    co_await pw.stop();
    EXPECT_THROW(co_await context.new_page(), Error);
  });
  EXPECT_TRUE(browser.all_ended(kExitWait));
}

// The account variables are set in this process, and the test then checks /proc/<pid>/environ of
// the driver and of every Chromium process on the profile.
TEST_F(LifecycleTest, TheAccountReachesNeitherTheDriverNorAnyBrowserProcess) {
  const ScopedEnv username("RAVIK_SELLERSPRITE_USERNAME", "seller@example.invalid");
  const ScopedEnv password("RAVIK_SELLERSPRITE_PASSWORD", "secret-password");
  ProcessWatch watch;
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    co_await context.pages().front().goto_(server.url("/set-cookie"));  // renderers and the network service run
    std::vector<pid_t> processes = new_drivers();
    EXPECT_EQ(processes.size(), 1u);
    const std::vector<pid_t> browser = chromium_processes();
    // At least two processes are required, so that helper processes started by the navigation are
    // checked as well as the browser.
    EXPECT_GE(browser.size(), 2u);
    processes.insert(processes.end(), browser.begin(), browser.end());
    for (pid_t pid : processes) {
      SCOPED_TRACE("process " + std::to_string(pid));
      const std::string environ = read_text("/proc/" + std::to_string(pid) + "/environ");
      // An unreadable environ would come back "", which would let the two find checks below pass
      // with nothing checked.
      EXPECT_FALSE(environ.empty());  // readable
      EXPECT_EQ(environ.find("RAVIK_SELLERSPRITE"), std::string::npos);
      EXPECT_EQ(environ.find("secret-password"), std::string::npos);
    }
    watch.watch(processes);
    co_await context.close();
    co_await pw.stop();
  });
  EXPECT_TRUE(watch.all_ended(kExitWait));
}

// RAVIK_CHROMIUM_PATH points the launch at a wrapper script that adds --headless=new, so that a
// "windowed" launch still starts on a machine without a display.
TEST_F(LifecycleTest, OnlyAWindowedBrowserIsToldToShowNoBarAboutItsSwitches) {
  // This machine has no display: the "window" is drawn by a headless Chromium underneath.
  const std::filesystem::path windowless = dir.path() / "windowless-chromium";
  std::ofstream(windowless) << "#!/bin/sh\nexec " << system_chromium_path() << " --headless=new \"$@\"\n";
  // Without execute permission the wrapper could not be run as the browser.
  std::filesystem::permissions(windowless, std::filesystem::perms::owner_all);
  const ScopedEnv chromium("RAVIK_CHROMIUM_PATH", windowless.string());
  ProcessWatch browsers;
  // options is a fixture member, so the second pass launches with headless set to true.
  // --no-sandbox must appear in both passes, and --test-type only in the windowed one.
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "windowed");
    options.headless = headless;
    const std::string command_line = ravik::run_sync([&](asio::io_context&) -> asio::awaitable<std::string> {
      Playwright pw = co_await async_playwright().start();
      BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
      std::string seen = browser_command_line();
      browsers.watch(chromium_processes());
      co_await context.close();
      co_await pw.stop();
      co_return seen;
    });
    EXPECT_NE(command_line.find(" --no-sandbox"), std::string::npos) << "Playwright's own switch: " << command_line;
    EXPECT_EQ(command_line.find(" --test-type") != std::string::npos, !headless) << command_line;
  }
  EXPECT_TRUE(browsers.all_ended(kExitWait));
}

// A host process killed with SIGKILL leaves neither driver nor browser, and
// the profile opens again.
TEST_F(LifecycleTest, KilledClientLeavesNoProcessAndTheProfileOpensAgain) {
  // The child writes one byte into the pipe once the context is up and then sleeps in pause()
  // until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    try {
      ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
        Playwright pw = co_await async_playwright().start();
        co_await pw.chromium.launch_persistent_context(options);
        const char launched = 'L';
        // std::_Exit ends the forked copy of the test program without running atexit handlers or
        // static destructors. Exit code 2 means the ready byte could not be written, and 1 means
        // run_sync returned or threw.
        if (::write(ready[1], &launched, 1) != 1) std::_Exit(2);
        ::pause();  // until killed
      });
    } catch (...) {
    }
    std::_Exit(1);
  }
  ::close(ready[1]);
  char launched = 0;
  // The parent closed its write end just above, so this read returns 0 instead of hanging if the
  // child exits before it signals, and the assertion then fails.
  ASSERT_EQ(::read(ready[0], &launched, 1), 1);
  ::close(ready[0]);
  // Only drivers whose parent is the child are taken, which leaves out the suite's shared driver.
  const std::vector<pid_t> drivers = driver_processes_of(child);
  const std::vector<pid_t> browser = chromium_processes();
  EXPECT_EQ(drivers.size(), 1u);
  EXPECT_FALSE(browser.empty());
  ProcessWatch watch;
  watch.watch(drivers);
  watch.watch(browser);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The driver gets a parent-death signal, so after the SIGKILL it, and the browser it launched,
  // must end with no host left to close them.
  EXPECT_TRUE(watch.all_ended(kExitWait));

  // A fresh launch on the same profile must succeed and open exactly one page, which shows that
  // the killed run left the profile usable.
  const int pages = ravik::run_sync([&](asio::io_context&) -> asio::awaitable<int> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    const int count = static_cast<int>(context.pages().size());
    co_await context.close();
    co_await pw.stop();
    co_return count;
  });
  EXPECT_EQ(pages, 1);
}

TEST(DriverStartTest, AMissingOrBrokenDriverIsReportedBeforeAnythingRuns) {
  const testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  {
    std::ofstream(dir / "package.json") << R"({"name": "playwright-core", "version": ")" RAVIK_TEST_PINNED_VERSION
                                           R"("})";
    std::ofstream(dir / "cli.js") << "process.stderr.write('driver broke'); process.exit(3);\n";
  }
  const ScopedEnv core_dir("RAVIK_PLAYWRIGHT_CORE_DIR", dir.string());
  try {
    ravik::run_sync([](asio::io_context&) -> asio::awaitable<void> { co_await async_playwright().start(); });
    ADD_FAILURE() << "a driver that exits at once was taken for started";
  } catch (const DriverNotInstalledError&) {
    ADD_FAILURE() << "reported as not installed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the Playwright driver exited unexpectedly"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace playwright
