// The `ravik seller-sprite` browser commands end to end: the built program
// drives Chromium against the stand-in site served by this test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli/browser/account_prompt.h"
#include "cli/terminal/exit_codes.h"
#include "ravik/shared/file_io.h"
#include "standin/site.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/secret_search.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using process::OutputTarget;
using process::ProcessRequest;
using process::ProcessResult;
using process::run_process;
using testing_support::Environment;
using testing_support::ProcessTree;
using testing_support::run_ravik;
using testing_support::stdout_json;
using testing_support::TempDir;

class CliEndToEndTest : public testing::Test {
 protected:
  void SetUp() override { origin_ = site_.start(); }

  ProcessResult ravik(const std::vector<std::string>& args, Environment extra = {}, const std::string& input = "") {
    extra["RAVIK_SELLERSPRITE_ORIGIN"] = origin_;
    return run_ravik(args, temp_.path() / "config", temp_.path(), extra, input);
  }

  static Environment demo_account() {
    return {{kUsernameVariable, std::string(standin::kDemoUsername)},
            {kPasswordVariable, std::string(standin::kDemoPassword)}};
  }

  // A traced `collect --headless --verbose` into `run_dir` that logs in with
  // the demo user and `password`.
  ProcessResult traced_collect(const fs::path& run_dir, const std::string& password) {
    return ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--trace", "--verbose",
                  "--run-dir", run_dir.string()},
                 {{kUsernameVariable, std::string(standin::kDemoUsername)}, {kPasswordVariable, password}});
  }

  // This machine has no display: an environment in which the command's
  // "window" is a new-style headless Chromium that it believes to be visible.
  Environment with_windowless_chromium(Environment extra = {}) {
    const fs::path windowless = temp_.path() / "windowless-chromium";
    std::ofstream(windowless) << "#!/bin/sh\nexec /usr/bin/chromium --headless=new \"$@\"\n";
    fs::permissions(windowless, fs::perms::owner_all);
    extra["RAVIK_CHROMIUM_PATH"] = windowless.string();
    return extra;
  }

  // Every file below `dir`.
  static std::size_t file_count(const fs::path& dir) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) count += entry.is_regular_file();
    return count;
  }

  standin::Site site_;
  std::string origin_;
  TempDir temp_;
};

// The steps' own lines, in order, without their timestamps ("[HH:MM:SS.mmm
// +Ns] "); the wait for responses, a line at each arrival, counts once.
std::vector<std::string> step_lines(const std::string& err) {
  static const std::regex timestamped(R"(^\[[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} \+[0-9hms]+\] (.*)$)");
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::smatch step;
    if (!std::regex_match(line, step, timestamped)) continue;
    const bool waiting = step[1].str().starts_with("等待响应 ");
    if (waiting && !lines.empty() && lines.back().starts_with("等待响应 ")) lines.pop_back();
    lines.push_back(step[1]);
  }
  return lines;
}

TEST_F(CliEndToEndTest, CollectLogsInWithTheAccountAndCompletes) {
  const fs::path run_dir = temp_.path() / "run";
  const ProcessResult collect =
      ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--trend-limit", "1", "--trend-tabs",
             "search,aba", "--run-dir", run_dir.string(), "--verbose"},
            demo_account());
  ASSERT_EQ(collect.exit_code, kExitCompleted) << collect.err;
  const Json result = stdout_json(collect);
  EXPECT_FALSE(is_empty_entry(result, "frequency"));
  EXPECT_FALSE(is_empty_entry(result, "keyword_mining"));
  EXPECT_EQ(result.at("trend_details").size(), 1u);
  EXPECT_EQ(result.at("missing_sections"), Json::array());
  EXPECT_GT(file_count(run_dir), 0u);
  EXPECT_EQ(Json::parse(ravik::shared::read_file(run_dir / "result.json")), result) << "the printed result is kept";
  EXPECT_NE(collect.err.find("collect：已完成"), std::string::npos) << collect.err;

  // --verbose: each step on a line of its own on standard error (no
  // terminal there, so no progress line), standard output the JSON alone.
  const std::string keyword = result.at("trend_details").at(0).at("keyword");
  EXPECT_THAT(
      step_lines(collect.err),
      testing::ElementsAre("启动浏览器", "打开页面 · " + origin_ + "/v3/keyword-miner", "检查登录状态", "自动登录",
                           "打开页面 · " + origin_ + "/v3/keyword-miner", "检查登录状态", "填写搜索表单",
                           "等待响应 2/2 · 已收到 frequency、keyword_mining", "保存页面存档 · collect",
                           "趋势详情 1/1 · " + keyword, "趋势详情 1/1 · 搜索趋势 · 标签 1/2 · " + keyword,
                           "趋势详情 1/1 · ABA集中度 · 标签 2/2 · " + keyword, "关闭浏览器"))
      << collect.err;
  EXPECT_EQ(collect.err.find("\x1b[K"), std::string::npos);

  // The export finds the trend files: twelve months on each of the two
  // tabs, the search tab's response counted once although the site sent it
  // twice.
  const ProcessResult exported = ravik({"seller-sprite", "export", run_dir.string()});
  ASSERT_EQ(exported.exit_code, kExitCompleted) << exported.err;
  EXPECT_NE(exported.err.find("已导出 trend_details：24 行"), std::string::npos) << exported.err;
  EXPECT_EQ(exported.err.find("已跳过 trend_details"), std::string::npos) << exported.err;
  const std::string trends = ravik::shared::read_file(run_dir / "export" / "trend_details.csv");
  // Led by the keyword and site the run's record names, as a batch's rows are.
  EXPECT_TRUE(
      trends.starts_with("\xEF\xBB\xBFitem.keyword,item.site,trend.keyword,trend.tab,trend.source,date,value\r\n" +
                         keyword + ",us," + keyword + ",搜索趋势,/v3/api/trends/search,2025-01,"))
      << trends;

  // The login is kept in the profile: the status needs no account, and its
  // files go to a new directory under ./runs.
  const ProcessResult status = ravik({"seller-sprite", "login-status", "--headless"});
  ASSERT_EQ(status.exit_code, kExitCompleted) << status.err;
  EXPECT_EQ(stdout_json(status).at("logged_in"), true);
  ASSERT_TRUE(fs::is_directory(temp_.path() / "runs"));
  const fs::directory_iterator run = fs::directory_iterator(temp_.path() / "runs");
  ASSERT_NE(run, fs::directory_iterator());
  EXPECT_THAT(run->path().filename().string(), testing::MatchesRegex("[0-9]{8}-[0-9]{4}_login-status"));
  EXPECT_GT(file_count(run->path()), 0u);

  // `runs` lists it from its record, by default from ./runs.
  const ProcessResult runs = ravik({"seller-sprite", "runs"});
  ASSERT_EQ(runs.exit_code, kExitCompleted) << runs.err;
  const Json listed = stdout_json(runs);
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0].at("command"), "login-status");
  EXPECT_EQ(listed[0].at("status"), "completed");
  EXPECT_FALSE(listed[0].contains("recorded"));
}

TEST_F(CliEndToEndTest, CollectWithoutLoginIsBlocked) {
  const fs::path run_dir = temp_.path() / "run";
  const ProcessResult collect = ravik(
      {"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--trace", "--run-dir", run_dir.string()});
  EXPECT_EQ(collect.exit_code, kExitBlocked) << collect.err;
  const Json result = stdout_json(collect);
  EXPECT_FALSE(result.contains("trend_details"));
  EXPECT_EQ(result.at("errors").at(0).at("code"), "SELLER_SPRITE_LOGIN_REQUIRED");
  // The message is printed as UTF-8 text, and repeated in the summary.
  EXPECT_NE(collect.out.find("卖家精灵未登录"), std::string::npos);
  EXPECT_NE(collect.err.find("collect：受阻"), std::string::npos) << collect.err;
  // Nobody could act in a browser without a window: the summary says what to do.
  EXPECT_NE(collect.err.find("请先执行 ravik seller-sprite login，或去掉 --headless 重新运行"), std::string::npos)
      << collect.err;
  // The trace is kept, owner-only, and the user is told what it holds.
  const fs::path trace = run_dir / "trace.zip";
  EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(collect.err.find("Playwright 追踪已保存：" + trace.string()), std::string::npos) << collect.err;
  EXPECT_NE(collect.err.find("追踪文件包含本次会话的 Cookie 与页面内容，请勿随意分享"), std::string::npos)
      << collect.err;
}

// Left in a trace where the automatic login is left out of it.
const std::string kLoginLeftOutMark = "自动登录（未记录：账号密码不进入追踪）";

// The forms in which `passwords` may have been stored.
std::vector<std::string> stored_forms_of(const std::vector<std::string>& passwords) {
  std::vector<std::string> forms;
  for (const std::string& password : passwords) {
    for (std::string& form : test_support::stored_forms(password)) forms.push_back(std::move(form));
  }
  return forms;
}

// Where one of `forms` was left: the command's output, or a file below `dir`.
std::vector<std::string> places_holding(const ProcessResult& command, const fs::path& dir,
                                        const std::vector<std::string>& forms) {
  std::vector<std::string> places = test_support::files_holding(dir, forms);
  for (const std::string& form : forms) {
    if (command.out.find(form) != std::string::npos) places.push_back("stdout: " + form);
    if (command.err.find(form) != std::string::npos) places.push_back("stderr: " + form);
  }
  return places;
}

TEST_F(CliEndToEndTest, TracedCollectWithAnAccountKeepsItsPasswordOutOfEveryFile) {
  // Both change when form-encoded and when JSON-escaped.
  const std::string right = "Tr4ce-Kennwort \"ä\" & 1+2=3/%";
  const std::string wrong = "Falsch-Kennwort \"ö\" & 4+5=9/%";
  site_.update_switches([&](standin::Switches& switches) { switches.demo_password = right; });
  struct Case {
    const char* name;
    std::string password;
    int exit_code;
  };
  // The wrong one first: after the right one the profile stays logged in.
  const Case cases[] = {{"wrong password", wrong, kExitBlocked}, {"right password", right, kExitCompleted}};
  const std::vector<std::string> forms = stored_forms_of({right, wrong});
  TempDir traces;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path run_dir = temp_.path() / c.name;
    const ProcessResult collect = traced_collect(run_dir, c.password);
    EXPECT_EQ(collect.exit_code, c.exit_code) << collect.err;
    EXPECT_THAT(places_holding(collect, run_dir, forms), testing::IsEmpty());
    const fs::path trace = traces.path() / c.name;
    test_support::unzip_into(run_dir / "trace.zip", trace);
    // The login is left out, marked, and everything around it is there:
    // the login page before it, the keyword page and its search after it.
    EXPECT_THAT(test_support::files_holding(trace, {kLoginLeftOutMark}), testing::SizeIs(1));
    EXPECT_THAT(test_support::files_holding(trace / "trace.network", {origin_ + "/w/user/login"}), testing::SizeIs(1));
    EXPECT_THAT(test_support::files_holding(trace / "trace-2.network", {origin_ + "/v3/keyword-miner"}),
                testing::SizeIs(1));
  }
  EXPECT_THAT(test_support::files_holding(traces.path() / "right password" / "trace-2.network",
                                          {origin_ + std::string(standin::kKeywordMinerApi) + "\""}),
              testing::SizeIs(1))
      << "the search's responses are recorded";
  // The traces, the run directories, the profile and the rest of CONFIG_DIR.
  EXPECT_THAT(test_support::files_holding(traces.path(), forms), testing::IsEmpty());
  EXPECT_THAT(test_support::files_holding(temp_.path(), forms), testing::IsEmpty());
}

TEST_F(CliEndToEndTest, TracedCollectWhoseLoginFailsKeepsTheTraceUpToItAndThePasswordNowhere) {
  site_.update_switches([](standin::Switches& switches) { switches.password_field_read_only = true; });
  const std::string password = "Tr4ce-Kennwort \"ü\" & 6+7=13/%";
  const fs::path run_dir = temp_.path() / "run";
  const ProcessResult collect = traced_collect(run_dir, password);
  EXPECT_EQ(collect.exit_code, kExitError) << collect.err;
  EXPECT_TRUE(fs::is_regular_file(run_dir / "failure" / "error.txt")) << collect.err;
  TempDir trace;
  test_support::unzip_into(run_dir / "trace.zip", trace.path());
  EXPECT_THAT(test_support::files_holding(trace.path() / "trace.trace", {kLoginLeftOutMark}), testing::SizeIs(1));
  EXPECT_FALSE(fs::exists(trace.path() / "trace-2.trace")) << "the recording stayed paused";
  const std::vector<std::string> forms = stored_forms_of({password});
  EXPECT_THAT(places_holding(collect, trace.path(), forms), testing::IsEmpty());
  EXPECT_THAT(test_support::files_holding(temp_.path(), forms), testing::IsEmpty());
}

TEST_F(CliEndToEndTest, CollectWithASectionMissingHasItsOwnStatus) {
  Environment site_and_account = demo_account();
  site_and_account["RAVIK_SELLERSPRITE_ORIGIN"] = origin_;
  testing_support::use_logged_in_profile(temp_.path() / "config", site_and_account);
  site_.update_switches([](standin::Switches& switches) {
    switches.api_modes[std::string(standin::kKeywordMinerFrequencyApi)] = standin::AnswerMode::empty;
  });
  // A run directory given relative to the working directory.
  const ProcessResult collect =
      ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--run-dir", "run"}, demo_account());
  EXPECT_EQ(collect.exit_code, kExitIncomplete) << collect.err;
  const Json result = stdout_json(collect);
  EXPECT_EQ(result.at("missing_sections"), Json::array({"frequency"}));
  EXPECT_NE(collect.err.find("collect：部分完成"), std::string::npos) << collect.err;
  EXPECT_NE(collect.err.find("缺失数据：frequency\n"), std::string::npos) << collect.err;

  // Every file the result names by its absolute path, there.
  std::vector<Json> files = {result.at("files")};
  std::size_t named = 0;
  while (!files.empty()) {
    const Json entry = files.back();
    files.pop_back();
    if (entry.is_structured()) files.insert(files.end(), entry.begin(), entry.end());
    if (!entry.is_string()) continue;
    ++named;
    const fs::path file = entry.get<std::string>();
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_TRUE(file.string().starts_with((temp_.path() / "run").string() + "/")) << file;
  }
  EXPECT_GT(named, 0u);
  EXPECT_NE(collect.err.find("位于 " + (temp_.path() / "run").string() + "\n"), std::string::npos) << collect.err;
}

// On a terminal a person reads the result: the status, each section's
// count and first rows, the trend rows and tabs and where the files are, in
// place of the JSON, which stays in result.json.
TEST_F(CliEndToEndTest, CollectOnATerminalShowsAnOverviewInPlaceOfTheJson) {
  Environment site_and_account = demo_account();
  site_and_account["RAVIK_SELLERSPRITE_ORIGIN"] = origin_;
  testing_support::use_logged_in_profile(temp_.path() / "config", site_and_account);
  const fs::path run_dir = temp_.path() / "run";
  ProcessRequest request =
      testing_support::ravik_request({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless",
                                      "--trend-limit", "2", "--trend-tabs", "search", "--run-dir", run_dir.string()},
                                     temp_.path() / "config", temp_.path(), site_and_account);
  request.stdout_target = OutputTarget::terminal;  // 80 columns
  const ProcessResult collect = run_process(request);
  ASSERT_EQ(collect.exit_code, kExitCompleted) << collect.err;

  const Json result = Json::parse(ravik::shared::read_file(run_dir / "result.json"));
  const std::size_t rows = result.at("keyword_mining").at("data").at("items").size();
  const std::vector<std::string> shown = {
      "collect：已完成\n",
      "\n词频（frequency）：",
      "\n关键词挖掘（keyword_mining）：" + std::to_string(rows) + " 条\n  rank  keyword  ",
      "\n  1     yoga mat  ",
      "\n趋势详情：2 行 × 1 个标签\n  行：yoga mat、yoga mat for women\n  标签：搜索趋势\n",
      "\n结果文件：" + (run_dir / "result.json").string() + "\n",
      "\n导出表格：ravik seller-sprite export " + run_dir.string() + "\n",
  };
  for (const std::string& part : shown) EXPECT_NE(collect.out.find(part), std::string::npos) << part << collect.out;
  EXPECT_EQ(collect.out.find("\"missing_sections\""), std::string::npos) << collect.out;
  EXPECT_EQ(collect.err.find("collect："), std::string::npos) << "the summary is shown once\n" << collect.err;
}

TEST_F(CliEndToEndTest, ResultLostOnAFullDiskIsAnErrorThatPointsAtTheFiles) {
  const fs::path run_dir = temp_.path() / "run";
  ProcessRequest request =
      testing_support::ravik_request({"seller-sprite", "login-status", "--headless", "--run-dir", run_dir.string()},
                                     temp_.path() / "config", temp_.path(), {{"RAVIK_SELLERSPRITE_ORIGIN", origin_}});
  request.stdout_target = OutputTarget::full_device;
  const ProcessResult status = run_process(request);
  EXPECT_EQ(status.exit_code, kExitError);
  EXPECT_EQ(status.err, "错误：login-status 的结果未能输出，本次运行的文件仍在 " + run_dir.string() +
                            "\n  原因：无法写入标准输出：No space left on device\n");
  EXPECT_GT(file_count(run_dir), 0u);
}

TEST_F(CliEndToEndTest, LoginHandOverPromptsOnStandardErrorOnlyWithAWindow) {
  site_.update_switches([](standin::Switches& switches) { switches.captcha_at_login = true; });
  const Environment with_window = with_windowless_chromium(demo_account());
  const ProcessResult windowed =
      ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--run-dir", (temp_.path() / "windowed").string()},
            with_window, "\n");
  // The captcha keeps the login from completing; the Enter only resumes the flow.
  EXPECT_EQ(windowed.exit_code, kExitBlocked) << windowed.err;
  EXPECT_EQ(stdout_json(windowed).at("errors").at(0).at("code"), "SELLER_SPRITE_LOGIN_REQUIRED");
  EXPECT_NE(windowed.err.find("已自动填写卖家精灵账号密码"), std::string::npos) << windowed.err;

  // Without a window nobody could act in the browser: no prompt, no wait
  // (standard input stays open and silent), and a hint how to go on.
  const ProcessResult headless = ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--run-dir",
                                        (temp_.path() / "headless").string()},
                                       demo_account());
  EXPECT_EQ(headless.exit_code, kExitBlocked) << headless.err;
  EXPECT_EQ(headless.err.find("已自动填写卖家精灵账号密码"), std::string::npos) << headless.err;
  EXPECT_NE(headless.err.find("--headless"), std::string::npos) << headless.err;
}

TEST_F(CliEndToEndTest, AWrongPasswordIsReportedInTheSitesWords) {
  const ProcessResult collect =
      ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless", "--verbose", "--run-dir",
             (temp_.path() / "run").string()},
            {{kUsernameVariable, std::string(standin::kDemoUsername)}, {kPasswordVariable, "not-the-password"}});
  EXPECT_EQ(collect.exit_code, kExitBlocked) << collect.err;
  EXPECT_EQ(stdout_json(collect).at("errors"),
            Json::array({{{"code", "SELLER_SPRITE_LOGIN_REQUIRED"}, {"message", "自动登录失败：账号或密码错误"}}}));
  EXPECT_NE(collect.err.find("\n  自动登录失败：账号或密码错误\n"), std::string::npos) << collect.err;
  EXPECT_THAT(step_lines(collect.err), testing::Contains("自动登录失败 · 账号或密码错误")) << collect.err;
  EXPECT_EQ(collect.err.find("未登录"), std::string::npos) << "not taken for a missing login: " << collect.err;
}

TEST_F(CliEndToEndTest, LoginNeedsAWindowAndSaysWhatToDoWhenNobodyLoggedIn) {
  const ProcessResult headless = ravik({"seller-sprite", "login", "--headless", "--verbose"});
  EXPECT_EQ(headless.exit_code, kExitUsage) << headless.err;
  EXPECT_NE(headless.err.find("login 需要浏览器窗口才能手动登录，不能与 --headless 同用"), std::string::npos)
      << headless.err;
  EXPECT_THAT(step_lines(headless.err), testing::IsEmpty()) << "no browser started";

  // Enter pressed without logging in in the window.
  const ProcessResult windowed = ravik({"seller-sprite", "login"}, with_windowless_chromium(), "\n");
  EXPECT_EQ(windowed.exit_code, kExitBlocked) << windowed.err;
  EXPECT_NE(
      windowed.err.find("login：受阻，未登录\n  请重新执行 ravik seller-sprite login，在打开的浏览器窗口中完成登录后"),
      std::string::npos)
      << windowed.err;
}

TEST_F(CliEndToEndTest, CaptchaBlocksEvenWithAnAccount) {
  site_.update_switches([](standin::Switches& switches) { switches.captcha = true; });
  const ProcessResult collect = ravik({"seller-sprite", "frequency", "--keyword", "yoga mat", "--headless", "--run-dir",
                                       (temp_.path() / "run").string()});
  EXPECT_EQ(collect.exit_code, kExitBlocked) << collect.err;
  EXPECT_EQ(stdout_json(collect).at("captcha_required"), true);
}

TEST_F(CliEndToEndTest, BrowserFailureIsReportedAsAnError) {
  site_.stop();
  const fs::path run_dir = temp_.path() / "run";
  const ProcessResult archive = ravik({"seller-sprite", "archive", "--url", origin_ + "/gone", "--headless",
                                       "--timeout-ms", "5000", "--run-dir", run_dir.string()});
  EXPECT_EQ(archive.exit_code, kExitError);
  EXPECT_EQ(archive.out, "");
  EXPECT_EQ(archive.err.rfind("错误：", 0), 0u) << archive.err;
  // The page as the browser showed it is kept, and the message says where.
  const std::string folder_line = "页面现场已保存在 " + (run_dir / "failure").string() + "\n";
  EXPECT_TRUE(archive.err.ends_with(folder_line)) << archive.err;
  EXPECT_TRUE(fs::exists(run_dir / "failure" / "error.txt"));
}

// A site that is down, told in our words with the driver's first line as
// the cause; the driver's call log only with --verbose.
TEST_F(CliEndToEndTest, ASiteThatIsDownIsToldInOurWordsAndTheCallLogOnlyWithVerbose) {
  site_.stop();
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "without --verbose");
    std::vector<std::string> args{"seller-sprite",
                                  "collect",
                                  "--keyword",
                                  "yoga mat",
                                  "--headless",
                                  "--run-dir",
                                  (temp_.path() / (verbose ? "verbose" : "plain")).string()};
    if (verbose) args.emplace_back("--verbose");
    const ProcessResult collect = ravik(args);
    EXPECT_EQ(collect.exit_code, kExitError) << collect.err;
    const std::string told = "错误：无法连接卖家精灵站点 " + origin_ +
                             "：连接被拒绝\n  原因：Page.goto: net::ERR_CONNECTION_REFUSED at " + origin_ +
                             "/v3/keyword-miner\n";
    EXPECT_NE(collect.err.find(told), std::string::npos) << collect.err;
    EXPECT_EQ(collect.err.find("Call log:") != std::string::npos, verbose) << collect.err;
  }
}

TEST_F(CliEndToEndTest, APageThatLoadsTooSlowlyIsToldInOurWords) {
  const ProcessResult collect = ravik({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless",
                                       "--timeout-ms", "1", "--run-dir", (temp_.path() / "run").string()});
  EXPECT_EQ(collect.exit_code, kExitError) << collect.err;
  EXPECT_EQ(collect.err.rfind("错误：页面加载超过 1 毫秒仍未完成：" + origin_ +
                                  "/v3/keyword-miner\n  原因：Page.goto: Timeout 1ms exceeded.\n",
                              0),
            0u)
      << collect.err;
  EXPECT_EQ(collect.err.find("Call log:"), std::string::npos) << collect.err;
}

TEST_F(CliEndToEndTest, SignalsCloseTheBrowserInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Environment environment;
    std::string_view busy_path;  // the site holds this request; the signal comes once it arrived
    int signal;
    bool to_group;  // as a terminal's Ctrl-C does
  };
  const Case cases[] = {
      // After the automatic login, while the search waits for its answers.
      {"SIGTERM during a collect",
       {"seller-sprite", "collect", "--keyword", "yoga mat"},
       demo_account(),
       standin::kKeywordMinerApi,
       SIGTERM,
       false},
      // While a page load waits.
      {"Ctrl-C during an archive",
       {"seller-sprite", "archive", "--url", origin_ + std::string(standin::kHeartbeatApi)},
       {},
       standin::kHeartbeatApi,
       SIGINT,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.update_switches([&c](standin::Switches& switches) {
      switches.api_modes = {{std::string(c.busy_path), standin::AnswerMode::never}};
    });
    site_.clear_requests();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--headless", "--run-dir", (temp_.path() / c.name).string()});
    Environment environment = c.environment;
    environment["RAVIK_SELLERSPRITE_ORIGIN"] = origin_;
    ProcessRequest request = testing_support::ravik_request(args, temp_.path() / "config", temp_.path(), environment);
    ProcessTree tree;
    bool signalled = false;
    request.on_progress = [&](pid_t pid, const std::string&) {
      if (signalled) return;
      tree.note_descendants(pid);
      if (site_.requests_to(c.busy_path).empty()) return;
      ::kill(c.to_group ? -pid : pid, c.signal);
      signalled = true;
    };
    const ProcessResult interrupted = run_process(request);
    ASSERT_TRUE(signalled) << interrupted.err;
    EXPECT_EQ(interrupted.exit_code, 128 + c.signal) << interrupted.err;
    EXPECT_NE(interrupted.err.find("已中断\n"), std::string::npos) << interrupted.err;
    EXPECT_EQ(interrupted.out, "");
    EXPECT_GT(tree.size(), 1u);  // the driver and Chromium were seen
    EXPECT_TRUE(tree.all_ended(std::chrono::seconds(10)));
  }

  // The login that the collect made before the signal was kept in the profile.
  site_.update_switches([](standin::Switches& switches) { switches.api_modes.clear(); });
  const ProcessResult status = ravik({"seller-sprite", "login-status", "--headless"});
  EXPECT_EQ(status.exit_code, kExitCompleted) << status.err;
  EXPECT_EQ(stdout_json(status).at("logged_in"), true);
}

// A run killed outright leaves its browser's temporary files behind; the
// next run removes them, and keeps none of its own in the system's folder.
TEST_F(CliEndToEndTest, TemporaryFilesOfAKilledRunGoAtTheNextRun) {
  site_.update_switches([](standin::Switches& switches) {
    switches.api_modes = {{std::string(standin::kHeartbeatApi), standin::AnswerMode::never}};
  });
  const fs::path system_temp = temp_.path() / "tmp";
  fs::create_directories(system_temp);
  Environment environment{{"RAVIK_SELLERSPRITE_ORIGIN", origin_}, {"TMPDIR", system_temp.string()}};
  const std::vector<std::string> archive = {"seller-sprite",
                                            "archive",
                                            "--headless",
                                            "--url",
                                            origin_ + std::string(standin::kHeartbeatApi),
                                            "--run-dir",
                                            (temp_.path() / "killed").string()};
  ProcessRequest request = testing_support::ravik_request(archive, temp_.path() / "config", temp_.path(), environment);
  ProcessTree tree;
  bool killed = false;
  request.on_progress = [&](pid_t pid, const std::string&) {
    if (killed) return;
    tree.note_descendants(pid);
    if (site_.requests_to(standin::kHeartbeatApi).empty()) return;
    ::kill(pid, SIGKILL);
    killed = true;
  };
  const ProcessResult killed_run = run_process(request);
  ASSERT_TRUE(killed) << killed_run.err;
  for (pid_t pid : tree.still_running(std::chrono::seconds(20))) ::kill(pid, SIGKILL);
  const fs::path browser_temp = system_temp / ("ravik-browser-" + std::to_string(::geteuid()));
  ASSERT_FALSE(fs::is_empty(browser_temp));

  site_.update_switches([](standin::Switches& switches) { switches.api_modes.clear(); });
  const ProcessResult next =
      run_ravik({"seller-sprite", "login-status", "--headless"}, temp_.path() / "config", temp_.path(), environment);
  EXPECT_EQ(next.exit_code, kExitBlocked) << next.err;
  EXPECT_TRUE(fs::is_empty(browser_temp));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(system_temp)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{browser_temp.filename().string()});
}

}  // namespace
}  // namespace ravik::cli
