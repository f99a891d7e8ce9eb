// End-to-end runs of the keyword-mining flows against the stand-in site in
// headless Chromium: completed, blocked and partly captured collections.
#include <algorithm>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"
#include "ravik/seller_sprite_legacy/scraping/testing/flow_checks.h"

namespace ravik::seller_sprite_legacy::scraping::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test mines the same keyword. trend_limit and trend_tabs are passed through unchanged, so
// mining_options(2, "ppc, search") asks for two rows and two tabs.
SellerSpriteCollectOptions mining_options(int trend_limit = 0, std::string trend_tabs = "all") {
  return {.keyword = "yoga mat", .trend_limit = trend_limit, .trend_tabs = std::move(trend_tabs)};
}

long login_posts() {
  const auto requests = site().requests_to(standin::kLoginPath);
  return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; });
}

// The steps an observer heard, one text each: the stage, then what a user
// would be shown of it. The waits for responses, reported again at each
// arrival, count once, with the arrivals of the last report.
std::vector<std::string> step_texts(const std::vector<ProgressStep>& steps) {
  std::vector<std::string> texts;
  for (const ProgressStep& step : steps) {
    std::string text;
    switch (step.stage) {
      case ProgressStage::starting_browser: text = "starting_browser"; break;
      // Only the last path segment is kept. For example, a detail ending in "/v3/keyword-miner"
      // gives "opening_page /keyword-miner".
      case ProgressStage::opening_page: text = "opening_page " + step.detail.substr(step.detail.rfind('/')); break;
      case ProgressStage::checking_login: text = "checking_login"; break;
      case ProgressStage::logging_in: text = "logging_in"; break;
      case ProgressStage::login_refused: text = "login_refused " + step.detail; break;
      case ProgressStage::filling_form: text = "filling_form"; break;
      case ProgressStage::waiting_for_responses:
        // PrintToString formats the section lists the way gtest prints containers, e.g. {
        // "frequency", "keyword_mining" }.
        text = "waiting " + ::testing::PrintToString(step.sections_arrived) + " of " +
               ::testing::PrintToString(step.sections_awaited);
        // The previous waiting text is dropped only when it directly precedes this one. Repeated
        // reports of one wait therefore collapse to the last report.
        if (!texts.empty() && texts.back().starts_with("waiting")) texts.pop_back();
        break;
      case ProgressStage::archiving: text = "archiving " + step.detail; break;
      case ProgressStage::trend_row:
        text = "row " + std::to_string(step.row) + "/" + std::to_string(step.row_count);
        break;
      case ProgressStage::trend_tab:
        text = "row " + std::to_string(step.row) + "/" + std::to_string(step.row_count) + " tab " +
               std::to_string(step.tab) + "/" + std::to_string(step.tab_count) + " " + step.tab_label;
        break;
      case ProgressStage::closing_browser: text = "closing_browser"; break;
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Uses the CollectorTest fixture as it is: run_dir and the scraper builders come from it.
class SectionCollectionTest : public CollectorTest {};

TEST_F(SectionCollectionTest, LogsInAutomaticallyThenCollectsBothSectionsWithTrendDetails) {
  // With no remembered profile, the flow has to log in by itself. The single login POST and the
  // logging_in step below confirm this.
  forget_profile();
  site().update_switches([](standin::Switches& s) { s.payload_keywords = 1; });  // row 2 is named by the page
  const auto console = std::make_shared<ScriptedConsole>();
  console->end_input();  // the login must go through without asking
  std::vector<ProgressStep> steps;
  // An observer that fails every time changes nothing of the collection.
  const ProgressObserver throwing_observer = [&steps](const ProgressStep& step) {
    steps.push_back(step);
    throw std::runtime_error("observer failed");
  };
  // trend_limit 2 asks for trend details of two rows. The tab list names ppc and search, which
  // become the two tabs per row checked below.
  const Json result = headless_scraper(console, throwing_observer)
                          .collect({.options = mining_options(2, "ppc, search"),
                                    .run_id = "run-1",
                                    .run_dir = run_dir,
                                    .account = demo_account()});

  // The key order is part of what is checked: when trends were asked for, trend_details sits
  // between the sections and files.
  EXPECT_THAT(keys_of(result), ElementsAre("frequency", "keyword_mining", "trend_details", "files", "captcha_required",
                                           "missing_sections", "errors"));
  EXPECT_EQ(login_posts(), 1);
  EXPECT_FALSE(is_empty_value(result["frequency"]));
  EXPECT_EQ(result["captcha_required"], false);
  expect_missing(result, {});
  const std::string saved_mining = result["files"]["keyword_mining"];
  // The keyword_mining payload is written under run_dir/collect, the directory the "archiving
  // collect" step reports. The file holds exactly the returned payload.
  EXPECT_EQ(std::filesystem::path(saved_mining).parent_path(), run_dir / "collect");
  EXPECT_EQ(read_json_file(saved_mining), result["keyword_mining"]);

  // Two rows, ppc first; the drawer's opening response (the search chart) counts with ppc only.
  const Json& items = result["keyword_mining"]["data"]["items"];
  // The first row's keyword is read from its "keyword" field and the second from "term". Each
  // trend entry and each trend_row step must carry the same text.
  const std::string keywords[] = {items[0]["keyword"], items[1]["term"]};
  const Json& trend = result["trend_details"];
  ASSERT_EQ(trend.size(), 2u);
  for (std::size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const Json& tabs = trend[row]["tabs"];
    // For row 0 this is "trend_01_" plus the slug of the first keyword. Its sections are then
    // "…_ppc" and "…_search", and the ppc file is listed under "…_ppc_responses".
    const std::string prefix =
        "trend_0" + std::to_string(row + 1) + "_" + SellerSpriteScraperSteps::_slug(keywords[row]);
    EXPECT_EQ(trend[row]["keyword"], keywords[row]);
    // The ppc tab reports 2 responses and names the file its responses were saved to. The search
    // tab reports 1.
    EXPECT_EQ(tabs[0], (Json{{"tab", "PPC竞价"},
                             {"section", prefix + "_ppc"},
                             {"response_count", 2},
                             {"response_path", result["files"][prefix + "_ppc_responses"]}}));
    EXPECT_EQ(tabs[1]["section"], prefix + "_search");
    EXPECT_EQ(tabs[1]["response_count"], 1);
  }
  // The saved file keeps arrival order: first the search chart loaded by opening the drawer, then
  // the ppc response.
  const Json saved = read_json_file(trend[0]["tabs"][0]["response_path"]);
  EXPECT_THAT(keys_of(saved), ElementsAre("keyword", "tab", "responses"));
  ASSERT_EQ(saved["responses"].size(), 2u);
  EXPECT_THAT(saved["responses"][0]["url"].get<std::string>(), HasSubstr("/v3/api/trends/search"));
  EXPECT_THAT(saved["responses"][1]["url"].get<std::string>(), HasSubstr("/v3/api/trends/ppc"));

  // Every step was heard, in order, with rows and tabs counted.
  EXPECT_THAT(step_texts(steps),
              ElementsAre("starting_browser", "opening_page /keyword-miner", "checking_login", "logging_in",
                          "opening_page /keyword-miner", "checking_login", "filling_form",
                          R"(waiting { "frequency", "keyword_mining" } of { "frequency", "keyword_mining" })",
                          "archiving collect", "row 1/2", "row 1/2 tab 1/2 PPC竞价", "row 1/2 tab 2/2 搜索趋势",
                          "row 2/2", "row 2/2 tab 1/2 PPC竞价", "row 2/2 tab 2/2 搜索趋势", "closing_browser"));
  // trend_row steps number rows from 1, so row 1 must name keywords[0].
  for (const ProgressStep& step : steps) {
    if (step.stage == ProgressStage::trend_row) {
      EXPECT_EQ(step.detail, keywords[step.row - 1]);
    }
  }
}

// With both a captcha and a logged-out page, only the captcha error is reported and no login is
// posted. trend_details is left out although three rows were asked for.
TEST_F(SectionCollectionTest, CaptchaWinsOverTheMissingLogin) {
  site().update_switches([](standin::Switches& s) { s.captcha = s.logged_out = true; });
  const Json result = headless_scraper().collect(
      {.options = mining_options(3), .run_id = "", .run_dir = run_dir, .account = demo_account()});

  EXPECT_THAT(keys_of(result),
              ElementsAre("frequency", "keyword_mining", "files", "captcha_required", "missing_sections", "errors"));
  EXPECT_EQ(result["captcha_required"], true);
  EXPECT_EQ(result["missing_sections"], (Json{"frequency", "keyword_mining"}));
  EXPECT_EQ(result["errors"],
            (Json::array({{{"code", "SELLER_SPRITE_CAPTCHA_REQUIRED"}, {"message", "页面出现验证码"}}})));
  EXPECT_EQ(login_posts(), 0);
}

TEST_F(SectionCollectionTest, MissingLoginIsReportedAfterAtMostOneAttempt) {
  // Starts from a logged-in profile. The site switch then makes every page claim that nobody is
  // logged in.
  ensure_logged_in();
  site().update_switches([](standin::Switches& s) { s.logged_out = true; });
  const Json login_error = Json::array({{{"code", "SELLER_SPRITE_LOGIN_REQUIRED"},
                                         {"message", "卖家精灵未登录，请先执行 `ravik seller-sprite login`"}}});

  // Without an account there is nothing to fill in, so the login error comes back with no form
  // posted.
  const Json without = headless_scraper().collect({.options = mining_options(), .run_id = "r", .run_dir = run_dir});
  EXPECT_EQ(without["errors"], login_error);
  EXPECT_EQ(login_posts(), 0);

  // The form is posted once; the page still says nobody is logged in, so the
  // user (who sees the browser window) is asked once, and no second attempt
  // follows.
  const auto console = std::make_shared<ScriptedConsole>();
  // One Enter is queued for the single prompt the flow shows.
  console->type("\n");
  const WindowlessBrowsers windowless;
  const Json with = windowed_scraper(console).collect(
      {.options = mining_options(), .run_id = "r", .run_dir = run_dir, .account = demo_account()});
  EXPECT_EQ(with["errors"], login_error);
  // A login failure leaves trend_details out of the result.
  EXPECT_FALSE(with.contains("trend_details"));
  EXPECT_EQ(login_posts(), 1);
  // The prompt tells the user that the account and password were filled in automatically.
  EXPECT_THAT(console->output(), HasSubstr("已自动填写卖家精灵账号密码"));
}

TEST_F(SectionCollectionTest, ReportsTheSectionThatNeverArrived) {
  ensure_logged_in();
  site().update_switches([](standin::Switches& s) {
    // The frequency API never answers, so the collection finishes without that section.
    s.api_modes[std::string(standin::kKeywordMinerFrequencyApi)] = standin::AnswerMode::never;
  });
  const Json result = headless_scraper().collect({.options = mining_options(), .run_id = "r", .run_dir = run_dir});

  // A section that never arrived is null and listed as missing. The other section is still
  // returned and saved.
  EXPECT_EQ(result["frequency"], nullptr);
  EXPECT_FALSE(is_empty_value(result["keyword_mining"]));
  expect_missing(result, {"frequency"});
  EXPECT_TRUE(result["files"].contains("keyword_mining"));
}

TEST_F(SectionCollectionTest, OneSectionFlowsSetThePhraseLengthOnlyForFrequencyAndCountEmptyPayloadsMissing) {
  ensure_logged_in();
  SellerSpriteCollectOptions options = mining_options(2);
  // The phrase count of 3 is expected on the frequency form only when the frequency flow itself
  // runs.
  options.frequency_phrase_count = 3;
  const Json frequency = headless_scraper().collect_frequency({.options = options, .run_id = "r", .run_dir = run_dir});
  EXPECT_THAT(keys_of(frequency),
              ElementsAre("frequency", "trend_details", "files", "captcha_required", "missing_sections", "errors"));
  // The frequency flow returns an empty trend_details array even though two trend rows were asked
  // for.
  EXPECT_EQ(frequency["trend_details"], Json::array());  // never for frequency
  expect_missing(frequency, {});
  EXPECT_EQ(last_form(standin::kKeywordMinerFrequencyApi).phrase_count, 3);

  // Clears the request record so that last_form below sees only the keyword-mining run's forms.
  site().clear_requests();
  site().update_switches(
      [](standin::Switches& s) { s.api_modes[std::string(standin::kKeywordMinerApi)] = standin::AnswerMode::empty; });
  const Json mining =
      headless_scraper().collect_keyword_mining({.options = options, .run_id = "r", .run_dir = run_dir});
  // An empty object is listed as missing, just as an unanswered section is.
  EXPECT_EQ(mining["keyword_mining"], Json::object());
  expect_missing(mining, {"keyword_mining"});
  // In the keyword-mining flow, the frequency form that last_form reports must not carry the count
  // of 3.
  EXPECT_NE(last_form(standin::kKeywordMinerFrequencyApi).phrase_count, 3);
}

TEST_F(SectionCollectionTest, RowKeywordSkipsRankAndBadgeLinesAndFallsBackToTheRowNumber) {
  const Json keywords =
      run_on_page([](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
        const playwright::GotoOptions navigation{.wait_until = "domcontentloaded",
                                                 .timeout = std::chrono::milliseconds(10000)};
        // Row 1's cell holds a rank, a badge, then the keyword padded with spaces. Row 2's last
        // line holds only an encoded character. The third icon sits outside the table.
        co_await page.goto_(  // two result rows, then an icon outside any table
            "data:text/html;charset=utf-8,<table>"
            "<tr><td><div>3</div><div>AC</div><div> wireless earbuds </div><i class='trend'></i></td></tr>"
            "<tr><td><div>12</div><div>AC</div><div>%E2%80%83</div><i class='trend'></i></td></tr>"
            "</table><p><i class='trend'></i></p>",
            navigation);
        Json found = Json::array();
        // index is zero-based and the fallback adds one. Index 1 becomes "keyword_2", and the icon
        // outside the table, index 2, becomes "keyword_3".
        for (int index = 0; index < 3; ++index) {
          found.push_back(co_await steps._keyword_from_trend_icon(page.locator(".trend").nth(index), index));
        }
        co_return found;
      });
  // The surrounding spaces are trimmed from the first keyword.
  EXPECT_EQ(keywords, (Json{"wireless earbuds", "keyword_2", "keyword_3"}));
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping::testing
