// Login flows against the stand-in site: the login test, the automatic login
// with its console hand-overs, the manual login, the login status and the
// page archive.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "process/process_runner.h"
#include "ravik/error.h"
#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"
#include "ravik/seller_sprite_legacy/scraping/internal/navigation.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"
#include "ravik/seller_sprite_legacy/scraping/web_origin.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

using testing::CollectorTest;
using testing::run_on_page;
using testing::ScriptedConsole;

using LoginTest = CollectorTest;

// The exact console output the automatic login must print when it hands over to the user; the
// hand-over tests compare console->output() to it as a whole, so it also shows the prompt was
// printed only once, and the tests that expect no prompt compare against an empty string instead.
constexpr std::string_view kAutomaticLoginPrompt =
    "已自动填写卖家精灵账号密码。如页面需要验证码或二次确认，请在浏览器中完成后回到终端按回车继续...";

// The login-page case and the capitals case share the rule: the lower-case login path counts as
// logged out, but "/W/USER/LOGIN" is expected to count as logged in, so the login-page check
// matches the path case-sensitively.
TEST_F(LoginTest, LoginTestReadsAddressAndVisibleTexts) {
  // The profile starts logged in, so each case's answer depends only on its switches and its path.
  testing::use_logged_in_profile();
  // change edits the site's switches after they were reset, path is appended to the origin, and
  // logged_in is the answer _detect_logged_in must give.
  const struct {
    const char* name;
    std::function<void(standin::Switches&)> change;
    std::string path;
    bool logged_in;
  } cases[] = {
      {"logged in", [](standin::Switches&) {}, "/v3/keyword-miner", true},
      {"未登录 shown", [](standin::Switches& s) { s.logged_out = true; }, "/v3/keyword-miner", false},
      {"游客 shown", [](standin::Switches& s) { s.guest = true; }, "/v3/keyword-reverse", false},
      {"login page", [](standin::Switches&) {}, "/w/user/login/confirm", false},
      {"login path in capitals only", [](standin::Switches&) {}, "/W/USER/LOGIN", true},
  };
  // One browser for all cases: each sets the site's switches, then loads its
  // page afresh and asks the login test.
  const Json answers =
      run_on_page([&](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
        Json seen = Json::array();
        for (const auto& c : cases) {
          // The reset comes first so that no switch outlives its case; without it, guest from the
          // third case would still be set for the login-page case.
          testing::site().set_switches({});
          testing::site().update_switches(c.change);
          // Each case loads its page afresh, so the answer reflects the switches just set and not
          // a page left over from the case before.
          co_await page.goto_(sellersprite_origin() + c.path, document_loaded(30000));
          // Answers are pushed in case order, so answers[i] belongs to cases[i].
          seen.push_back(co_await steps._detect_logged_in(page));
        }
        co_return seen;
      });
  // ASSERT rather than EXPECT: a short answer array stops the test before the loop below indexes
  // past its end.
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(answers[i], cases[i].logged_in);
  }
}

// Runs the automatic login of `scraper` on a logged-out profile;
// `while_prompted` runs on the loop once the console prompt may be waiting,
// before Enter is typed.
std::string automatic_login(ScriptedConsole& console, const SellerSpriteScraper& scraper,
                            std::function<asio::awaitable<void>(playwright::Page)> while_prompted = nullptr) {
  // The automatic login has to start logged out, so the profile's earlier session is dropped
  // first.
  testing::forget_profile();
  // The given scraper carries the scripted console that the login flow's prompt reads from.
  const Json logged_in = run_on_page(
      scraper, [&](const SellerSpriteScraperSteps& flow_steps, playwright::Page page) -> asio::awaitable<Json> {
        // Without while_prompted no user side is spawned, and a prompt reads whatever the console
        // already holds; the tests that pass none also end the console's input, so a prompt fails
        // there.
        if (while_prompted) {
          // The user's side: once prompted, acts in the browser while the flow
          // waits on the console, then presses Enter. (Named values: g++ 12
          // mis-handles such temporaries inside a co_await expression.)
          const auto executor = co_await asio::this_coro::executor;
          // The references stay valid because run_on_page only returns once the flow is done; page
          // is copied into the coroutine.
          auto user_side = [&console, &while_prompted, page]() -> asio::awaitable<void> {
            // Acting in the browser only after the prompt was shown keeps the click from racing
            // the flow's own form filling.
            co_await console.prompt_shown();
            co_await while_prompted(page);
            // The Enter releases the flow's console wait, so the login flow continues after the
            // user's browser actions.
            console.type("\n");
          };
          // Spawned on the flow's own executor, the user side runs beside the login flow below
          // instead of before it.
          asio::co_spawn(executor, std::move(user_side), asio::detached);
        }
        co_await flow_steps._login_with_account(page, testing::demo_account());
        // The login test is asked on the keyword mining page and not where the login left the
        // browser, so the answer reflects the site after the login.
        co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL(), document_loaded(30000));
        co_return co_await flow_steps._detect_logged_in(page);
      });
  // Words rather than a bool, so a failing EXPECT_EQ reads "logged out" instead of a bare false.
  return logged_in.get<bool>() ? "logged in" : "logged out";
}

// The bytes of a file of the browser profile, or "" when it does not exist.
std::string profile_file(const std::filesystem::path& relative) {
  // A file that cannot be opened yields an empty range, hence "".
  std::ifstream in(testing::headless_scraper().profile_dir / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One "site account" line per credential that the password store `store` of
// the browser profile (an SQLite file) keeps in clear: each saved login, and
// each offer to save one that went unanswered. A store that cannot be read
// so fails the test.
std::string saved_credentials(const std::filesystem::path& store) {
  const std::filesystem::path path = testing::headless_scraper().profile_dir / store;
  process::ProcessRequest request;
  // sqlite3 must be installed at this absolute path on the test machine; -readonly leaves the
  // store untouched and the space separator gives "site account" lines, from the logins table
  // first, then the stats table.
  request.argv = {"/usr/bin/sqlite3",
                  "-readonly",
                  "-separator",
                  " ",
                  path.string(),
                  "SELECT origin_url, username_value FROM logins; SELECT origin_domain, username_value FROM stats;"};
  // A hung sqlite3 is ended after 60 seconds instead of stalling the test.
  request.deadline = std::chrono::seconds(60);
  const process::ProcessResult read = process::run_process(request);
  // EXPECT rather than ASSERT: a failed read fails the test, but the caller still gets whatever
  // output was produced.
  EXPECT_EQ(read.exit_code, 0) << read.err;
  return read.out;
}

// With input ended, any prompt would throw; the login still has to succeed without one.
TEST_F(LoginTest, AutomaticLoginWithoutObstacleAsksNothingAndSavesNoPassword) {
  const auto console = std::make_shared<ScriptedConsole>();
  console->end_input();  // a prompt would fail with end of input
  // headless_scraper(console) routes the scraper's prompts to this console.
  EXPECT_EQ(automatic_login(*console, testing::headless_scraper(console)), "logged in");
  // An empty output proves no prompt was printed at all.
  EXPECT_EQ(console->output(), "");

  // The browser kept the preferences that turn its offers off, and stored
  // no credential of the account it was given.
  const Json preferences = Json::parse(profile_file("Default/Preferences"));
  // Read by pointer: a missing key then fails the check instead of the test program.
  const auto preference = [&](const char* pointer) { return preferences.value(Json::json_pointer(pointer), Json()); };
  // A missing key reads as null here and so fails this comparison with false.
  EXPECT_EQ(preference("/credentials_enable_service"), false);
  EXPECT_EQ(preference("/profile/password_manager_enabled"), false);
  EXPECT_EQ(preference("/translate/enabled"), false);
  EXPECT_FALSE(preference("/profile/exit_type").is_null()) << "the browser's own preferences are there too";
  // Both password stores of the profile are checked; an empty sqlite3 answer means neither table
  // holds a row.
  for (const char* store : {"Default/Login Data", "Default/Login Data For Account"}) {
    SCOPED_TRACE(store);
    EXPECT_EQ(saved_credentials(store), "");
    // Chromium encrypts saved passwords, so this only guards against a
    // store written in clear.
    EXPECT_EQ(profile_file(store).find(standin::kDemoPassword), std::string::npos);
    // The user name is searched for in the raw bytes too, as the password is.
    EXPECT_EQ(profile_file(store).find(standin::kDemoUsername), std::string::npos);
  }
}

// The site asks for a second confirmation after the form, which the flow has to leave to the user
// at the console.
TEST_F(LoginTest, AutomaticLoginHandsTheSecondConfirmationToTheUser) {
  testing::site().update_switches([](standin::Switches& s) { s.second_confirmation = true; });
  const auto console = std::make_shared<ScriptedConsole>();
  // The user's side: clicks the confirmation within 30000 ms and waits until the next document's
  // DOM is loaded before Enter is typed.
  const auto confirm_in_browser = [](playwright::Page page) -> asio::awaitable<void> {
    co_await page.locator("#confirm-button").click({.timeout = std::chrono::milliseconds(30000)});
    co_await page.wait_for_load_state("domcontentloaded");
  };
  const testing::WindowlessBrowsers windowless;
  // A windowed scraper is used because the headless one never waits for the user, as the headless
  // test below shows.
  EXPECT_EQ(automatic_login(*console, testing::windowed_scraper(console), confirm_in_browser), "logged in");
  EXPECT_EQ(console->output(), kAutomaticLoginPrompt);
}

TEST_F(LoginTest, AutomaticLoginHandsTheCaptchaToTheUser) {
  // The site shows a captcha at login, which the flow has to leave to the user at the console.
  testing::site().update_switches([](standin::Switches& s) { s.captcha_at_login = true; });
  const auto console = std::make_shared<ScriptedConsole>();
  const auto solve_captcha = [](playwright::Page page) -> asio::awaitable<void> {
    // The user's side: clicks the slider handle within 30000 ms and waits for the DOM of the next
    // document before Enter is typed.
    co_await page.locator(".slider-handle").click({.timeout = std::chrono::milliseconds(30000)});
    co_await page.wait_for_load_state("domcontentloaded");
  };
  const testing::WindowlessBrowsers windowless;
  // As in the confirmation test, only a windowed scraper hands over, and the login counts only if
  // the session holds after Enter.
  EXPECT_EQ(automatic_login(*console, testing::windowed_scraper(console), solve_captcha), "logged in");
  EXPECT_EQ(console->output(), kAutomaticLoginPrompt);
}

TEST_F(LoginTest, HeadlessAutomaticLoginNeverWaitsForTheUser) {
  // The profile is dropped once: the first case ends logged out (checked below), so the second
  // also starts logged out.
  testing::forget_profile();
  const auto console = std::make_shared<ScriptedConsole>();
  // Input ended, so a prompt from the headless flow would fail the case instead of hanging.
  console->end_input();  // a prompt would fail with end of input
  const struct {
    const char* name;
    std::function<void(standin::Switches&)> change;
    Json account;
  } cases[] = {
      {"no password entry", [](standin::Switches&) {}, Json{{"username", std::string(standin::kDemoUsername)}}},
      {"captcha after the login", [](standin::Switches& s) { s.captcha_at_login = true; }, testing::demo_account()},
  };
  run_on_page(
      testing::headless_scraper(console),
      [&](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
        for (const auto& c : cases) {
          SCOPED_TRACE(c.name);
          testing::site().set_switches({});
          testing::site().update_switches(c.change);
          // Cleared per case, so requests_to below sees only this case's requests.
          testing::site().clear_requests();
          co_await steps._login_with_account(page, c.account);
          const auto posted = testing::site().requests_to(standin::kLoginPath);
          // The last request to the login path must be the form's POST, so the flow submitted
          // despite the obstacle.
          EXPECT_TRUE(!posted.empty() && posted.back().method == "POST") << "the form was submitted";
          // The body is checked only for the account that lacks a password; the other case
          // supplies one.
          if (!posted.empty() && !c.account.contains("password")) {
            const std::string& body = posted.back().body;
            const auto password = body.find("password=");
            // 9 is the length of "password=": in "username=x&password=&a=b" the match is at 11 and
            // position 20 holds '&', so the value is empty; a match at the very end counts too.
            EXPECT_TRUE(password != std::string::npos && (password + 9 == body.size() || body[password + 9] == '&'))
                << "an empty password was filled in: " << body;
          }
          co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL(), document_loaded(30000));
          // The flow returned without waiting, and the page still counts as logged out afterwards.
          EXPECT_FALSE(co_await steps._detect_logged_in(page)) << "the page stays blocked";
        }
        co_return Json();
      });
  // Neither case printed a prompt.
  EXPECT_EQ(console->output(), "");
}

TEST_F(LoginTest, LoginTestWaitsForANeverIdlePageThenAnswers) {
  testing::use_logged_in_profile();
  // The site keeps calling its heartbeat, so the network never becomes idle and the login test has
  // to end its wait on its own.
  testing::site().update_switches([](standin::Switches& s) { s.network_never_idle = true; });
  const Json seen =
      run_on_page([](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
        co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL(), document_loaded(30000));
        // Only _detect_logged_in is timed; the page load before it is not.
        const auto start = std::chrono::steady_clock::now();
        const bool logged_in = co_await steps._detect_logged_in(page);
        co_return Json{{"logged_in", logged_in},
                       {"seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()}};
      });
  EXPECT_EQ(seen["logged_in"], true);
  // The lower bound shows the login test waited out its whole network wait and its pause, not just
  // the load.
  EXPECT_GE(seen["seconds"].get<double>(), 10.9) << "the full network wait and the pause";
  // The upper bound shows the wait ended on its own instead of running into the 30000 ms load
  // limit.
  EXPECT_LT(seen["seconds"].get<double>(), 30.0);
  // At least ten heartbeat calls prove the page was really busy during the wait.
  EXPECT_GE(testing::site().requests_to(standin::kHeartbeatApi).size(), 10u) << "the page really kept calling";
}

TEST_F(LoginTest, NoVisiblePasswordFieldEndsTheCollectionWithTheTimeout) {
  testing::forget_profile();
  // The login page offers no password field, so the flow can only wait for one until its limit.
  testing::site().update_switches([](standin::Switches& s) { s.qr_code_login_only = true; });
  SellerSpriteCollectOptions options;
  options.keyword = "yoga mat";
  const auto start = std::chrono::steady_clock::now();
  // collect has to fail as a browser failure, not keep waiting or go on to search.
  EXPECT_THROW(testing::headless_scraper().collect(
                   {.options = options, .run_id = "r", .run_dir = run_dir, .account = testing::demo_account()}),
               BrowserFailureError);
  // At least 10 seconds: the failure came from waiting out the password field, not from an earlier
  // step.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the password field's wait";
  // The collection stopped at the login; no keyword search reached the site.
  EXPECT_TRUE(testing::site().requests_to(standin::kKeywordMinerApi).empty()) << "no search was made";
  // CollectorTest's TearDown checks that the browser was closed.
}

TEST_F(LoginTest, APasswordFieldThatTakesNoTypingFailsWithoutQuotingThePassword) {
  testing::forget_profile();
  // The password field refuses typing, so filling it fails inside the driver.
  testing::site().update_switches([](standin::Switches& s) { s.password_field_read_only = true; });
  // A password unlike anything else in the report, so finding it below would surely mean it
  // leaked.
  const std::string password = "Kennwort-im-Fehlertext";
  const Json account = {{"username", std::string(standin::kDemoUsername)}, {"password", password}};
  std::string message;
  try {
    run_on_page([&](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
      co_await steps._login_with_account(page, account);
      co_return Json();
    });
    // Reached only if the login returned, meaning the read-only field took the password.
    ADD_FAILURE() << "the password was typed into a read-only field";
  } catch (const BrowserFailureError&) {
    // failure_report turns the caught failure into the text a user would see.
    message = failure_report(std::current_exception());
  }
  // The driver's call log is kept in the report, but the fill call's argument is masked.
  EXPECT_NE(message.find("fill(\"******\")"), std::string::npos) << "the driver's call log, masked: " << message;
  EXPECT_EQ(message.find(password), std::string::npos) << message;
}

TEST_F(LoginTest, EndOfInputAtTheManualLoginPromptPropagates) {
  const auto console = std::make_shared<ScriptedConsole>();
  console->end_input();
  // The manual login prints its prompt, then finds the console closed; that failure must reach the
  // caller unchanged.
  EXPECT_THROW(testing::headless_scraper(console).login(), ConsoleInputClosedError);
  // The exact manual login prompt, printed before the console was read.
  EXPECT_EQ(console->output(), "请在打开的浏览器中完成卖家精灵登录，完成后回到终端按回车继续...");
  // CollectorTest's TearDown checks that the browser was closed.
}

TEST_F(LoginTest, ManualLoginReportsTheProfileAndLoginState) {
  testing::use_logged_in_profile();
  const auto console = std::make_shared<ScriptedConsole>();
  // Enter is typed before login() starts, so the prompt is answered at once.
  console->type("\n");
  const SellerSpriteScraper scraper = testing::headless_scraper(console);
  const Json result = scraper.login();
  // The result names the profile directory, the keyword mining page it ended on, and the login
  // answer.
  EXPECT_EQ(result, Json({{"profile_dir", scraper.profile_dir.string()},
                          {"current_url", SellerSpriteScraper::KEYWORD_MINING_URL()},
                          {"logged_in", true}}));
}

TEST_F(LoginTest, LoginStatusArchivesThePageAndReportsBothAnswersIndependently) {
  testing::use_logged_in_profile();
  // The captcha page is shown, yet the session still holds, so both answers must be reported on
  // their own.
  testing::site().update_switches([](standin::Switches& s) { s.captcha = true; });
  const SellerSpriteScraper scraper = testing::headless_scraper();
  const Json result =
      scraper.login_status({.options = SellerSpriteCollectOptions{}, .run_id = "r", .run_dir = run_dir});
  std::vector<std::string> keys;
  // Keys are collected in the result's order; the expected order is not alphabetical, so the test
  // relies on Json keeping insertion order.
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"profile_dir", "current_url", "logged_in", "files", "captcha_required"}));
  EXPECT_EQ(result["captcha_required"], true);
  EXPECT_EQ(result["logged_in"], true) << "the captcha page shows neither 未登录 nor 游客";
  // Every archived file exists and lies directly in run_dir/login_status.
  for (const auto& [key, path] : result["files"].items()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(std::filesystem::exists(path.get<std::string>()));
    EXPECT_EQ(std::filesystem::path(path.get<std::string>()).parent_path(), run_dir / "login_status");
  }
  // Exactly two files are archived.
  EXPECT_EQ(result["files"].size(), 2u);
}

TEST_F(LoginTest, ArchiveUrlKeepsTheCaptchaPageUnderArchiveWithoutLoggingIn) {
  // Logged out on purpose: the archive has to keep the page as this profile sees it and must not
  // log in first.
  testing::forget_profile();
  testing::site().update_switches([](standin::Switches& s) { s.captcha = true; });
  SellerSpriteCollectOptions options;
  options.url = SellerSpriteScraper::KEYWORD_REVERSE_URL();
  // An empty run_id still places the archive under run_dir.
  const Json result = testing::headless_scraper().archive_url({.options = options, .run_id = "", .run_dir = run_dir});
  EXPECT_EQ(result["captcha_required"], true);
  // No sections are expected and no errors reported, even though a captcha was shown.
  EXPECT_EQ(result["missing_sections"], Json::array());
  EXPECT_EQ(result["errors"], Json::array());
  const std::string html_path = result["files"]["archive_html"].get<std::string>();
  EXPECT_EQ(std::filesystem::path(html_path).parent_path(), run_dir / "archive");
  std::ifstream html(html_path);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(html), {}).find("请完成安全验证"), std::string::npos);
  for (const standin::RecordedRequest& request : testing::site().requests()) {
    // rfind with position 0 checks for a prefix: no request path starts with "/w/user/login".
    EXPECT_NE(request.path.rfind("/w/user/login", 0), 0u) << "no login is attempted";
  }
}

TEST_F(LoginTest, CaptchaCountsOnlyWhenReallyShown) {
  testing::use_logged_in_profile();
  const struct {
    const char* name;
    standin::CaptchaFrame frame;
    bool captcha;
  } cases[] = {
      {"small badge", standin::CaptchaFrame::badge, false},
      {"hidden frame", standin::CaptchaFrame::hidden, false},
      {"challenge", standin::CaptchaFrame::challenge, true},
  };
  run_on_page([&](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Only the frame kind changes between cases; the other switches stay as the fixture set
      // them.
      testing::site().update_switches([&](standin::Switches& s) { s.captcha_frame = c.frame; });
      co_await page.goto_(SellerSpriteScraper::KEYWORD_MINING_URL(), document_loaded(30000));
      // The frame is present in all three cases, so the detector has to judge more than its
      // presence.
      EXPECT_EQ(co_await page.locator("iframe.captcha-frame").count(), 1) << "the frame is on the page";
      EXPECT_EQ(co_await steps.captcha_detector.detect(page), c.captcha);
    }
    co_return Json();
  });
}

TEST_F(LoginTest, ArchiveOfAPageTooLargeForAFullScreenshotKeepsAViewportScreenshot) {
  SellerSpriteCollectOptions options;
  // A 33000 by 33000 pixel page, for which the full-page screenshot fails.
  options.url = "data:text/html,<div style='width:33000px;height:33000px'>huge</div>";
  const Json result = testing::headless_scraper().archive_url({.options = options, .run_id = "", .run_dir = run_dir});
  std::vector<std::string> keys;
  for (const auto& [key, value] : result["files"].items()) keys.push_back(key);
  // Exactly the HTML and a screenshot are archived, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"archive_html", "archive_screenshot"}));
  const std::filesystem::path screenshot = result["files"]["archive_screenshot"].get<std::string>();
  // The screenshot is the viewport one, named page-viewport.png.
  EXPECT_EQ(screenshot, run_dir / "archive" / "page-viewport.png");
  std::ifstream png(screenshot, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(png), {});
  // ASSERT: a file of 24 bytes or fewer stops the test before its bytes are read.
  ASSERT_GT(bytes.size(), 24u);
  // Bytes 1 to 3 of every PNG signature read "PNG".
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // No partial full-page screenshot was left behind.
  EXPECT_FALSE(std::filesystem::exists(run_dir / "archive" / "page.png"));
  EXPECT_TRUE(std::filesystem::exists(result["files"]["archive_html"].get<std::string>()));
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping
