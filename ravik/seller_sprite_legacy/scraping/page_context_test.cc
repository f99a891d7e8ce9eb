// The browser page context: dependency check, profile directory, the page
// handed to the flow, and closing the browser whatever the flow did; the
// session that keeps one browser for many flows.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "playwright/error.h"
#include "ravik/config.h"
#include "ravik/error.h"
#include "ravik/run_sync.h"
#include "ravik/seller_sprite_legacy/domain/exceptions.h"
#include "ravik/seller_sprite_legacy/scraping/browser_session.h"
#include "ravik/seller_sprite_legacy/scraping/internal/failure_archive.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"
#include "ravik/shared/file_io.h"
#include "tests/support/scoped_environment_variable.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

using testing::CollectorTest;
using testing::headless_scraper;
using testing::run_on_page;

using PageContextTest = CollectorTest;

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> png_size(const std::string& png) {
  // Reads the four bytes at `at` as one big-endian value; png.at throws std::out_of_range on a
  // string shorter than at + 4, so a truncated screenshot fails the test instead of reading past
  // its end.
  auto big_endian = [&](std::size_t at) {
    return (static_cast<unsigned char>(png.at(at)) << 24) | (static_cast<unsigned char>(png.at(at + 1)) << 16) |
           (static_cast<unsigned char>(png.at(at + 2)) << 8) | static_cast<unsigned char>(png.at(at + 3));
  };
  // The 8-byte PNG signature, then IHDR's 4-byte length and 4-byte type, put the width at byte 16
  // and the height at byte 20; a 1440 by 900 shot has 00 00 05 A0 at 16 and 00 00 03 84 at 20.
  return {big_endian(16), big_endian(20)};
}

// RAVIK_NODE points at a file that does not exist, so the driver cannot start; the collector must
// turn that into its own dependency error before it creates the profile or the run directory.
TEST_F(PageContextTest, MissingDriverIsADependencyErrorBeforeAnyDirectoryIsMade) {
  starts_no_process();
  testing::forget_profile();
  const SellerSpriteScraper scraper = headless_scraper();
  const test_support::ScopedEnvironmentVariable node("RAVIK_NODE", (run_dir / "no-such-node").string());
  try {
    (void)scraper.login_status({.options = SellerSpriteCollectOptions{}, .run_id = "r1", .run_dir = run_dir});
    // ADD_FAILURE rather than FAIL, so the directory checks below still run when nothing was
    // thrown.
    ADD_FAILURE() << "expected SellerSpriteDependencyError";
  } catch (const domain::SellerSpriteDependencyError& error) {
    EXPECT_STREQ(error.what(),
                 "缺少 playwright 依赖，请安装 `pip install ravik` 并执行 `python -m playwright install chromium "
                 "--no-shell`");
    // rethrow_if_nested throws the nested exception again, so this checks that the driver's
    // DriverNotInstalledError travels inside the dependency error.
    EXPECT_THROW(std::rethrow_if_nested(error), playwright::DriverNotInstalledError);
  }
  // Neither directory may exist: the dependency check has to fail before anything is written to
  // disk.
  EXPECT_FALSE(std::filesystem::exists(scraper.profile_dir));
  EXPECT_FALSE(std::filesystem::exists(run_dir));
}

// Checks one browser launch: a single page, a 1440 by 900 viewport, a profile directory with
// owner-only permissions, and a second launch that finds the profile's contents untouched.
TEST_F(PageContextTest, OpensOnePageOfTheFixedViewportInAnOwnerOnlyProfile) {
  testing::forget_profile();
  const SellerSpriteScraper scraper = headless_scraper();
  const SellerSpriteScraperSteps steps(scraper);
  const Json seen = run_sync([&](asio::io_context&) -> asio::awaitable<Json> {
    PageContext page_context = steps._browser_page();
    playwright::Page page = co_await page_context.enter();
    // Counted while the context is open; a page opened by enter() beside the launch's own page
    // would make this 2.
    const std::size_t open_pages = page_context.context->pages().size();
    EXPECT_GT(testing::browser_process_count(), 0) << "the process check sees a running browser";
    // The viewport is checked as the browser drew it, through the screenshot's own pixel size.
    const auto [width, height] = png_size(co_await page.screenshot());
    struct stat profile {};
    ::stat(scraper.profile_dir.c_str(), &profile);
    // The browser is closed inside the coroutine, after every reading that needs it open.
    co_await page_context.exit();
    // Masking with 0777 drops the file-type bits of st_mode, so a directory with rwx for the owner
    // only compares equal to 0700.
    co_return Json{{"pages", open_pages}, {"width", width}, {"height", height}, {"mode", profile.st_mode & 0777}};
  });
  EXPECT_EQ(seen["pages"], 1) << "the launch's own page is used, no second one opened";
  EXPECT_EQ(seen["width"], 1440);
  EXPECT_EQ(seen["height"], 900);
  EXPECT_EQ(seen["mode"], 0700);

  // The profile now exists with its contents; a second browser uses it as it is.
  const auto marker = headless_scraper().profile_dir / "kept-by-test";
  // Written after the first browser closed, so only the second launch below could remove it.
  std::ofstream(marker) << "x";
  run_on_page([](const SellerSpriteScraperSteps&, playwright::Page) -> asio::awaitable<Json> { co_return Json(); });
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// A regular file sits where the profile directory must go, so entering the page context fails with
// a filesystem_error after the driver has started.
TEST_F(PageContextTest, FailedEnterStopsTheDriverItStarted) {
  testing::forget_profile();
  const std::filesystem::path profile_dir = headless_scraper().profile_dir;
  // Only the parent is made, so the last path component is the file written next.
  std::filesystem::create_directories(profile_dir.parent_path());
  std::ofstream(profile_dir) << "a file where the profile directory belongs";
  EXPECT_THROW(
      run_on_page([](const SellerSpriteScraperSteps&, playwright::Page) -> asio::awaitable<Json> { co_return Json(); }),
      std::filesystem::filesystem_error);
  // Removed so that later tests can create the profile directory.
  std::filesystem::remove(profile_dir);
  // CollectorTest's TearDown checks that the started driver was stopped.
}

// The flow's own exception must reach the caller with its type and message intact after the
// browser has been closed.
TEST_F(PageContextTest, FlowFailureClosesTheBrowserAndArrivesUnchanged) {
  struct FlowFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  EXPECT_THROW(
      {
        try {
          run_on_page([](const SellerSpriteScraperSteps&, playwright::Page page) -> asio::awaitable<Json> {
            // The flow navigates first, so the browser has a loaded page when the failure happens.
            co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL());
            throw FlowFailure("flow failed");
          });
        } catch (const FlowFailure& failure) {
          EXPECT_STREQ(failure.what(), "flow failed");
          // Rethrown with `throw;` so EXPECT_THROW sees the very same FlowFailure.
          throw;
        }
      },
      FlowFailure);
  // CollectorTest's TearDown checks that neither browser nor driver is left.
}

// A collector whose flows fail after the page opened keeps the page or not.
SellerSpriteScraper archiving_scraper(bool failure_archive) {
  testing::site();
  // failure_archive decides whether a failed flow leaves run_dir/failure behind.
  return SellerSpriteScraper({.headless = true, .timeout_ms = 30000, .failure_archive = failure_archive});
}

// Opens the keyword-mining page and clicks its query button, giving up after
// two seconds.
asio::awaitable<Json> click_query_button(playwright::Page page) {
  co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL());
  // The 2-second click timeout overrides the collector's 30000 ms, so a missing button fails the
  // test quickly.
  co_await page.locator("button:has-text('立即查询')").first().click({.timeout = std::chrono::milliseconds(2000)});
  co_return Json();
}

// Sends `signal_number` to every Chromium process of the collector's profile.
void signal_browser(const std::filesystem::path& profile_dir, int signal_number) {
  // Every numeric entry under /proc is a process; its cmdline is searched for this profile's
  // --user-data-dir argument.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line;
    try {
      // A process can exit between the directory listing and this read; the read then throws and
      // the entry is skipped.
      command_line = shared::read_file(entry.path() / "cmdline");
    } catch (const std::system_error&) {
      continue;  // gone meanwhile
    }
    // Only browsers started on this profile match, so Chromium processes of other profiles are
    // left alone.
    if (command_line.find("--user-data-dir=" + profile_dir.string()) != std::string::npos) {
      ::kill(std::stoi(name), signal_number);
    }
  }
}

// A click that times out after the page opened must fail with the collector's browser error, and
// the page is archived under run_dir/failure only when failure_archive is on.
TEST_F(PageContextTest, AFailedFlowKeepsThePageOnlyWhenAsked) {
  testing::use_logged_in_profile();
  // With the query button hidden, the click in click_query_button cannot succeed and runs into its
  // timeout.
  testing::site().update_switches([](standin::Switches& s) { s.hide_query_button = true; });
  for (const bool failure_archive : {true, false}) {
    SCOPED_TRACE(failure_archive ? "archive on" : "archive off");
    // Cleared per round, so the archive of the first round cannot satisfy the checks of the
    // second.
    std::filesystem::remove_all(run_dir);
    const SellerSpriteScraper scraper = archiving_scraper(failure_archive);
    const SellerSpriteScraperSteps steps(scraper);
    std::string message;
    try {
      run_sync([&](asio::io_context&) {
        return steps._run_in_page_context([](playwright::Page page) { return click_query_button(page); }, run_dir);
      });
      ADD_FAILURE() << "the click found a button";
    } catch (const BrowserFailureError&) {
      message = failure_report(std::current_exception());
    }
    // rfind with position 0 equal to 0 is a starts-with test.
    EXPECT_EQ(message.rfind("错误：页面操作超过 ", 0), 0u) << "told in the collector's words: " << message;
    EXPECT_NE(message.find("\n  原因：Locator.click: Timeout "), std::string::npos)
        << "the driver's error: " << message;
    const std::filesystem::path failure = run_dir / "failure";
    if (!failure_archive) {
      EXPECT_FALSE(std::filesystem::exists(failure));
      continue;
    }
    EXPECT_NE(shared::read_file(failure / "page.html").find("关键词挖掘"), std::string::npos);
    // Bytes 1 to 3 of every PNG signature spell "PNG".
    EXPECT_EQ(shared::read_file(failure / "page.png").substr(1, 3), "PNG");
    // The archived error text is exactly the report the caller got.
    EXPECT_EQ(shared::read_file(failure / "error.txt"), message);
  }
}

// The browser is killed with SIGKILL mid-flow: the flow's own exception must still arrive, the
// close must not hang, and the archive's error.txt must note that the page could not be saved,
// with no page.html.
TEST_F(PageContextTest, AFlowWhoseBrowserDiedFailsWithItsOwnErrorAndAnArchiveThatSaysSo) {
  struct FlowFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const SellerSpriteScraper scraper = archiving_scraper(true);
  const SellerSpriteScraperSteps steps(scraper);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(run_sync([&](asio::io_context&) {
                 return steps._run_in_page_context(
                     [&](playwright::Page page) -> asio::awaitable<Json> {
                       co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL());
                       signal_browser(scraper.profile_dir, SIGKILL);
                       throw FlowFailure("the browser went away");
                     },
                     run_dir);
               }),
               FlowFailure);
  // A dead browser must not make the archive or the close wait indefinitely.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "does not hang";
  const std::string error_text = shared::read_file(run_dir / "failure" / "error.txt");
  EXPECT_EQ(error_text.rfind("错误：the browser went away\n页面现场未能完整保存：\n", 0), 0u) << error_text;
  EXPECT_FALSE(std::filesystem::exists(run_dir / "failure" / "page.html"));
  // CollectorTest's TearDown checks that neither browser nor driver is left.
}

// The browser is stopped with SIGSTOP; the archive must give up on its own within
// kFailureArchiveBudget and write error.txt saying the browser did not answer.
TEST_F(PageContextTest, AnArchiveOfABrowserThatNoLongerAnswersEndsWithinItsBudget) {
  struct FlowFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const SellerSpriteScraper scraper = archiving_scraper(true);
  const SellerSpriteScraperSteps steps(scraper);
  std::filesystem::file_time_type thrown_at;
  EXPECT_THROW(run_sync([&](asio::io_context&) {
                 return steps._run_in_page_context(
                     [&](playwright::Page page) -> asio::awaitable<Json> {
                       co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL());
                       // Stopped, the browser answers nothing until it is continued,
                       // well after the archive's budget, so that it can be closed.
                       signal_browser(scraper.profile_dir, SIGSTOP);
                       // Held by a shared_ptr that the handler captures, the timer outlives this
                       // coroutine frame, which unwinds at the throw below.
                       auto resume = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                                          kFailureArchiveBudget * 2);
                       // Continues the browser after twice the budget, so that the browser can
                       // then be closed and no stopped process is left.
                       resume->async_wait([resume, profile_dir = scraper.profile_dir](const asio::error_code&) {
                         signal_browser(profile_dir, SIGCONT);
                       });
                       // Read from file_time_type's clock so it can be subtracted from
                       // last_write_time below.
                       thrown_at = std::filesystem::file_time_type::clock::now();
                       throw FlowFailure("the browser stopped answering");
                     },
                     run_dir);
               }),
               FlowFailure);
  EXPECT_EQ(shared::read_file(run_dir / "failure" / "error.txt"),
            "错误：the browser stopped answering\n页面现场未能完整保存：\n  浏览器未在 5 秒内响应\n");
  // Written less than two budgets after the throw, so before SIGCONT: the archive did not wait for
  // the browser to resume.
  EXPECT_LT(std::filesystem::last_write_time(run_dir / "failure" / "error.txt") - thrown_at, kFailureArchiveBudget * 2)
      << "written before the browser was continued";
}

// A trace is saved when a flow fails; when it cannot be saved, the flow's own failure still
// arrives unchanged.
TEST_F(PageContextTest, TraceIsKeptOnFailureAndNeverReplacesTheFlowsFailure) {
  struct FlowFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  testing::site();  // the stand-in's origin and a private CONFIG_DIR
  const std::filesystem::path traces = config::CONFIG_DIR() / "traces";
  std::filesystem::create_directories(traces);
  // A regular file named a-file makes traces/a-file/trace.zip impossible to create, since its
  // parent is not a directory.
  std::ofstream(traces / "a-file") << "not a directory";
  struct Case {
    const char* name;
    std::filesystem::path trace;
    bool saved;
  };
  const Case cases[] = {
      {"saved", traces / "trace.zip", true},
      {"cannot be saved", traces / "a-file" / "trace.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SellerSpriteScraper scraper({.headless = true, .timeout_ms = 30000, .trace_path = c.trace});
    try {
      run_on_page(scraper, [](const SellerSpriteScraperSteps&, playwright::Page page) -> asio::awaitable<Json> {
        co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL());
        throw FlowFailure("flow failed");
      });
      ADD_FAILURE() << "the flow's failure did not arrive";
    } catch (const FlowFailure& failure) {
      EXPECT_STREQ(failure.what(), "flow failed");
    }
    // The trace exists exactly when the case expects it to be saved; in both cases the FlowFailure
    // was caught above.
    EXPECT_EQ(std::filesystem::is_regular_file(c.trace), c.saved);
  }
  // CollectorTest's TearDown checks that neither browser nor driver is left.
}

// While one page context holds the logged-in profile, a second one is refused with
// ProfileInUseError, and the first still completes a full collection.
TEST_F(PageContextTest, ASecondBrowserOnTheProfileIsRefusedAndTheFirstRunsOn) {
  testing::use_logged_in_profile();
  const SellerSpriteScraper scraper = headless_scraper();
  const SellerSpriteScraperSteps steps(scraper);
  SellerSpriteCollectOptions options;
  options.keyword = "yoga mat";
  const Json seen = run_sync([&](asio::io_context&) -> asio::awaitable<Json> {
    PageContext first = steps._browser_page();
    playwright::Page page = co_await first.enter();
    Json observed = Json::object();
    try {
      PageContext second = steps._browser_page();
      // Entered in the same coroutine while the first browser is still open on the same profile.
      co_await second.enter();
      ADD_FAILURE() << "a second browser opened the profile";
    } catch (const ProfileInUseError& error) {
      observed["message"] = error.what();
      try {
        // rethrow_if_nested brings up the playwright::Error that carries Chromium's own report.
        std::rethrow_if_nested(error);
      } catch (const playwright::Error& cause) {
        observed["cause"] = cause.what();
      }
    }
    const PageCollectArgs collect{.options = options, .run_dir = run_dir, .account = std::nullopt};
    // The first page must still work after the refused launch.
    const Json result = co_await steps._collect_all_sections_with_page(page, collect);
    observed["missing_sections"] = result["missing_sections"];
    observed["frequency"] = !result["frequency"].is_null();
    co_await first.exit();
    co_return observed;
  });
  const std::string message = seen.value("message", "");
  EXPECT_NE(message.find(scraper.profile_dir.string()), std::string::npos) << message;
  EXPECT_NE(message.find("另一个运行中的任务"), std::string::npos) << message;
  EXPECT_NE(message.find("RAVIK_CONFIG_DIR"), std::string::npos) << message;
  EXPECT_NE(seen.value("cause", "").find("ProcessSingleton"), std::string::npos) << "Chromium's report is nested";
  // An empty missing_sections list means both sections were captured.
  EXPECT_EQ(seen["missing_sections"], Json::array()) << "the first run completed its collection";
  EXPECT_EQ(seen["frequency"], true);
}

using BrowserSessionTest = testing::CollectorTest;

// One BrowserSession runs five flows of four navigations each; after every flow its remote object
// count must not exceed the count after the first.
TEST_F(BrowserSessionTest, ManyFlowsKeepTheClientsObjectCountFlat) {
  const SellerSpriteScraper scraper = headless_scraper();
  const std::string origin = testing::site().origin();
  constexpr int kFlows = 5;
  constexpr int kNavigationsPerFlow = 4;  // a request and a response each
  std::vector<std::size_t> counts;
  run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    BrowserSession session(scraper);
    co_await session.open();
    // co_await cannot appear in a catch handler, so the exception is kept and rethrown only after
    // session.close() has been awaited.
    std::exception_ptr failure;
    try {
      for (int flow = 0; flow < kFlows; ++flow) {
        auto navigate = [&](playwright::Page page) -> asio::awaitable<Json> {
          for (int i = 0; i < kNavigationsPerFlow; ++i) {
            const std::string url = origin + "/assets/" + std::to_string(flow) + "/call-" + std::to_string(i) + ".json";
            co_await page.goto_(url);
          }
          co_return Json::object();
        };
        co_await session.run(navigate);
        counts.push_back(session.remote_object_count());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    co_await session.close();
    if (failure) std::rethrow_exception(failure);
  });
  // ASSERT stops here if a flow failed, before counts is indexed.
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kFlows));
  for (std::size_t flow = 1; flow < counts.size(); ++flow) {
    SCOPED_TRACE("flow " + std::to_string(flow + 1));
    EXPECT_LE(counts[flow], counts.front());
  }
}

// Two open, run and close rounds, with a second close in each, must report exactly one
// starting_browser and one closing_browser per round.
TEST_F(BrowserSessionTest, ReportsEachBrowserStartAndCloseOnce) {
  std::vector<ProgressStage> stages;
  const SellerSpriteScraper scraper =
      headless_scraper(nullptr, [&stages](const ProgressStep& step) { stages.push_back(step.stage); });
  run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    BrowserSession session(scraper);
    for (int round = 0; round < 2; ++round) {
      co_await session.open();
      std::function<asio::awaitable<Json>(playwright::Page)> flow = [](playwright::Page) -> asio::awaitable<Json> {
        co_return Json::object();
      };
      co_await session.run(std::move(flow));
      co_await session.close();
      co_await session.close();  // closed already: nothing to close, nothing to report
    }
  });
  EXPECT_EQ(stages, (std::vector<ProgressStage>{ProgressStage::starting_browser, ProgressStage::closing_browser,
                                                ProgressStage::starting_browser, ProgressStage::closing_browser}));
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping
