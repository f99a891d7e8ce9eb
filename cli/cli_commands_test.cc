// The `ravik` command without a browser: scenario and Rufus subcommands,
// exit statuses and error reporting, run through the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/terminal/exit_codes.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/loopback_server.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using process::OutputTarget;
using process::ProcessRequest;
using process::ProcessResult;
using process::run_process;
using testing_support::Environment;
using testing_support::ravik_request;
using testing_support::run_ravik;
using testing_support::stdout_json;
using testing_support::TempDir;

class CliCommandsTest : public testing::Test {
 protected:
  // Runs the built command with both streams captured, the per-test config directory under the
  // temp dir, and the temp dir itself as the third argument; a check below for a "runs" folder
  // under that dir relies on this. `extra` adds variables, and a std::nullopt value removes one,
  // as check_on does for RAVIK_NO_UPDATE_CHECK.
  ProcessResult ravik(const std::vector<std::string>& args, const Environment& extra = {}) {
    return run_ravik(args, temp_.path() / "config", temp_.path(), extra);
  }
  // Like ravik(), but each stream can be pointed at a full device, a broken pipe or a closed
  // descriptor, so a test can see how a failed write is reported.
  ProcessResult ravik_with_output(const std::vector<std::string>& args, OutputTarget stdout_target,
                                  OutputTarget stderr_target = OutputTarget::captured, const Environment& extra = {}) {
    // The request is built first and run later, so the stream targets can be changed before the
    // process starts.
    ProcessRequest request = ravik_request(args, temp_.path() / "config", temp_.path(), extra);
    request.stdout_target = stdout_target;
    request.stderr_target = stderr_target;
    return run_process(request);
  }
  // Scratch root for one test: config, skills banks, run folders and marker files written by a
  // test all land here, so tests do not see one another's files.
  TempDir temp_;
};

// The scenario list is compared in full and in order, so adding or reordering a scenario changes
// this expectation; show and payload are then checked for one scenario each.
TEST_F(CliCommandsTest, ScenariosListShowAndPayload) {
  const ProcessResult list = ravik({"seller-sprite", "scenarios"});
  ASSERT_EQ(list.exit_code, kExitCompleted) << list.err;
  std::vector<std::string> ids;
  // Ids are kept in output order, so the comparison below checks order as well as membership.
  for (const Json& scenario : stdout_json(list)) ids.push_back(scenario.at("scenario_id"));
  EXPECT_EQ(ids,
            (std::vector<std::string>{"competitor-lookup", "product-research", "keyword-miner", "keyword-reverse"}));
  // Chinese titles come out as UTF-8 text, not \u escapes.
  EXPECT_NE(list.out.find("关键词挖掘"), std::string::npos);

  const ProcessResult show = ravik({"seller-sprite", "scenarios", "show", "keyword-miner"});
  ASSERT_EQ(show.exit_code, kExitCompleted) << show.err;
  EXPECT_EQ(stdout_json(show).at("high_frequency_endpoint"), "/v3/api/keyword-miner/high/frequency-new");

  // Trace: "asin=b0test" is a text word and "size:=20" a JSON word. --site de becomes market=DE on
  // both endpoints, the asin is upper-cased to B0TEST, and --period 7d ends up in the payload's
  // "month" key.
  const ProcessResult payload = ravik({"seller-sprite", "scenarios", "payload", "keyword-reverse", "asin=b0test",
                                       "size:=20", "--site", "de", "--period", "7d", "--page-size", "100"});
  ASSERT_EQ(payload.exit_code, kExitCompleted) << payload.err;
  const Json request = stdout_json(payload);
  EXPECT_EQ(request.at("endpoint"), "/v3/api/relation/reversing?market=DE");
  EXPECT_EQ(request.at("high_frequency_endpoint"), "/v3/api/relation/ta/high-frequency-words-new?market=DE");
  // The lower-case ASIN comes back upper-cased, so the payload never carries the case the user
  // typed.
  EXPECT_EQ(request.at("payload").at("asin"), "B0TEST");
  // The ":=" form gives the JSON number 20, not the string "20".
  EXPECT_EQ(request.at("payload").at("size"), 20);
  EXPECT_EQ(request.at("payload").at("month"), "7d");
}

// Scenario faults exit with kExitError, not kExitUsage; standard error holds exactly one message
// line and standard output stays empty.
TEST_F(CliCommandsTest, ScenarioFailuresShowTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Cases: ids are matched case-sensitively (Keyword-Miner is unknown), an empty value counts as a
  // missing parameter, a word with neither "=" nor ":=" is refused, and an unknown id is reported
  // ahead of a malformed word.
  const Case cases[] = {
      {{"seller-sprite", "scenarios", "show", "Keyword-Miner"}, "错误：未知卖家精灵场景：Keyword-Miner\n"},
      {{"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword="},
       "错误：场景 keyword-miner 缺少参数：keyword\n"},
      {{"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword"},
       "错误：参数 keyword 不是 key=value 或 key:=json 形式\n"},
      // An unknown scenario is named before any fault of its parameters.
      {{"seller-sprite", "scenarios", "payload", "keyword-minr", "keyword"}, "错误：未知卖家精灵场景：keyword-minr\n"},
  };
  for (const Case& c : cases) {
    // The last argument differs in each case, so it names the failing case in the output.
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = ravik(c.args);
    EXPECT_EQ(result.exit_code, kExitError);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
}

// Reads the example bank from the source tree, then checks that the first template's questions
// come out sorted by "position". Ties are allowed.
TEST_F(CliCommandsTest, RufusQuestionsFromTheExampleBankAndNotReady) {
  const ProcessResult loaded = ravik({"rufus", "questions", "--skills-dir", RAVIK_SOURCE_DIR "/examples/skills"});
  ASSERT_EQ(loaded.exit_code, kExitCompleted) << loaded.err;
  const Json templates = stdout_json(loaded);
  ASSERT_TRUE(templates.is_array());
  ASSERT_FALSE(templates.empty());
  const Json& questions = templates.at(0).at("questions");
  ASSERT_FALSE(questions.empty());
  // Each question is compared with the one before it, starting at the second; with a single
  // question the loop checks nothing.
  for (std::size_t i = 1; i < questions.size(); ++i) {
    EXPECT_LE(questions[i - 1].at("position"), questions[i].at("position"));
  }

  // No skills directory at all: the default path under the working
  // directory does not exist either.
  const ProcessResult missing = ravik({"rufus", "questions"});
  EXPECT_EQ(missing.exit_code, kExitError);
  // rfind(prefix, 0) == 0 is a starts-with test: only the opening of the message is fixed, and the
  // text after it may vary.
  EXPECT_EQ(missing.err.rfind("错误：题库未就绪，请先执行 `ravik skills install ravik-amazon-rufus`", 0), 0u)
      << missing.err;

  // Gives the bank the layout the command looks for but malformed JSON, so the failure is a parse
  // error rather than a missing bank.
  fs::create_directories(temp_.path() / "skills" / "ravik-amazon-rufus" / "data");
  std::ofstream(temp_.path() / "skills" / "ravik-amazon-rufus" / "data" / "question_templates.json")
      << "{\"items\": [}";
  // The skills root is passed explicitly, so the default location is not what is read here.
  const ProcessResult broken = ravik({"rufus", "questions", "--skills-dir", (temp_.path() / "skills").string()});
  EXPECT_EQ(broken.exit_code, kExitError);
  EXPECT_EQ(broken.err.rfind("错误：题库 JSON 格式错误: ", 0), 0u) << broken.err;
}

// Each argument list must end as a usage error with nothing on standard output: no command at all,
// a group without a command, a missing required flag, an unknown site code, and a flag the
// collector does not know.
TEST_F(CliCommandsTest, UsageErrorsAndVersion) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"seller-sprite"},
           {"seller-sprite", "collect"},  // --keyword is required
           {"seller-sprite", "collect", "--keyword", "x", "--site", "zz"},
           {"seller-sprite", "collect", "--keyword", "x", "--password", "secret"},
       }) {
    // PrintToString renders the whole vector, so a failure names the argument list that caused it.
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult result = ravik(args);
    EXPECT_EQ(result.exit_code, kExitUsage) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Only the "ravik " prefix is fixed, so the version text after it can change without breaking
  // this.
  const ProcessResult version = ravik({"--version"});
  EXPECT_EQ(version.exit_code, kExitCompleted);
  EXPECT_EQ(version.out.rfind("ravik ", 0), 0u) << version.out;
}

// Each case fixes the whole of standard error: one message, then a pointer to the --help of the
// level where parsing stopped. A near typo gets "是否想用" ("did you mean") plus the known word; a far
// one gets either the list of commands or only the unknown word.
TEST_F(CliCommandsTest, UsageErrorsAreInChineseAndNameTheClosestKnownWord) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error
  };
  // Shared tail for every fault raised while parsing collect's flags.
  const std::string collect_help = "查看用法：ravik seller-sprite collect --help\n";
  const Case cases[] = {
      {{"seller-sprite", "colect", "--keyword", "x"},
       "错误：未知命令 colect，是否想用 collect？\n查看用法：ravik seller-sprite --help\n"},
      {{"help"}, "错误：未知命令 help；可用的命令：seller-sprite、rufus、skills、trace、mcp\n查看用法：ravik --help\n"},
      {{"seller-sprite", "scenarios", "shwo", "keyword-miner"},
       "错误：未知命令 shwo，是否想用 show？\n查看用法：ravik seller-sprite scenarios --help\n"},
      {{"seller-sprite", "collect", "--keywrod", "yoga mat"},
       "错误：未知参数 --keywrod，是否想用 --keyword？\n" + collect_help},
      {{"seller-sprite", "collect", "--keyword", "x", "--headles"},
       "错误：未知参数 --headles，是否想用 --headless？\n" + collect_help},
      {{"seller-sprite", "collect", "--keyword=x", "--sight=us"}, "错误：未知参数 --sight\n" + collect_help},
      {{"seller-sprite", "collect", "--keyword", "yoga", "mat"},
       "错误：多余的参数 mat（含空格的值须加引号）\n" + collect_help},
      {{"seller-sprite", "collect"}, "错误：缺少必需的参数 --keyword\n" + collect_help},
      {{"seller-sprite", "collect", "--keyword"}, "错误：--keyword 后缺少取值\n" + collect_help},
      {{"seller-sprite", "collect", "--keyword", "x", "--headless=maybe"},
       "错误：--headless 不接受取值 maybe\n" + collect_help},
      {{"seller-sprite", "export", "run", "--format", "xls"},
       "错误：--format: 须为 csv, xlsx 之一，收到 xls\n查看用法：ravik seller-sprite export --help\n"},
      {{"seller-sprite", "scenarios", "show"},
       "错误：缺少必需的参数 scenario_id\n查看用法：ravik seller-sprite scenarios show --help\n"},
      {{"seller-sprite"},
       "错误：ravik seller-sprite 后须跟一个命令：login、login-status、collect、frequency、keyword-mining、"
       "keyword-reverse、archive、scenarios、export、runs、batch、doctor\n查看用法：ravik seller-sprite --help\n"},
      {{"seller-sprite", "batch", "--keywords-file", "k.txt", "--asins-file", "a.txt"},
       "错误：--keywords-file 与 --asins-file 不能同时使用\n查看用法：ravik seller-sprite batch --help\n"},
      // The scenarios take the collector's sites, and say so alike.
      {{"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword=x", "--site", "usa"},
       "错误：--site: 须为 us, jp, uk, de, fr, it, es, ca, mx, in, br, au, ae 之一，收到 usa\n"
       "查看用法：ravik seller-sprite scenarios payload --help\n"},
      {{"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword=x", "--page-size", "0"},
       "错误：--page-size: 须为 1 到 2147483647 之间的整数，收到 0\n"
       "查看用法：ravik seller-sprite scenarios payload --help\n"},
  };
  // The same three expectations hold for every case: usage status, the exact text, and an empty
  // standard output.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult result = ravik(c.args);
    EXPECT_EQ(result.exit_code, kExitUsage);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
}

// Help at the top, group, command and nested levels must carry the Chinese "用法:" (usage) heading
// and help-option line. None of the listed English label words may appear, such as Usage, OPTIONS,
// REQUIRED or Excludes.
TEST_F(CliCommandsTest, HelpIsInChinese) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"seller-sprite", "--help"},
                                             {"seller-sprite", "collect", "--help"},
                                             {"seller-sprite", "batch", "--help"},
                                             {"seller-sprite", "scenarios", "payload", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult help = ravik(args);
    EXPECT_EQ(help.exit_code, kExitCompleted) << help.err;
    EXPECT_NE(help.out.find("用法:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("显示本帮助并退出"), std::string::npos) << help.out;
    // The search is case-sensitive and looks for substrings, so each word must be absent from the
    // whole help text.
    for (const char* english : {"Usage", "Options", "OPTIONS", "SUBCOMMAND", "Subcommands", "Positionals", "TEXT",
                                "INT", "FLOAT", "REQUIRED", "Excludes", "Print this help"}) {
      EXPECT_EQ(help.out.find(english), std::string::npos) << english << " in\n" << help.out;
    }
  }
}

// Worked example: "  --headless" is 12 columns, and 18 spaces put its description at column 30. "
// --run-dir 文本" is 2+9+1+4 = 16 columns, and 14 spaces also reach column 30. Padding by bytes
// would count 文本 as 6 and leave only 12 spaces.
TEST_F(CliCommandsTest, HelpLinesUpDescriptionsByColumnsNotBytes) {
  const ProcessResult help = ravik({"seller-sprite", "collect", "--help"});
  ASSERT_EQ(help.exit_code, kExitCompleted) << help.err;
  // "文本" takes four columns of a terminal and six bytes.
  for (const std::string& line : {"  --headless" + std::string(18, ' ') + "不显示浏览器窗口\n",
                                  "  --run-dir 文本" + std::string(14, ' ') + "本次运行的输出目录"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
  }
}

// "DE" is taken as well as "de", and the payload's market is upper case either way.
TEST_F(CliCommandsTest, SitesAreTakenInAnyCase) {
  const ProcessResult payload =
      ravik({"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword=x", "--site", "DE"});
  ASSERT_EQ(payload.exit_code, kExitCompleted) << payload.err;
  EXPECT_EQ(stdout_json(payload).at("payload").at("market"), "DE");
}

// Each command that writes to standard output must notice a failed write: it exits with kExitError
// and reports the system's message for the failure instead of dying or exiting with success. The
// broken pipe case shows that SIGPIPE does not end the process.
TEST_F(CliCommandsTest, LostStandardOutputIsAnError) {
  const std::vector<std::vector<std::string>> commands = {
      {"seller-sprite", "scenarios"},
      {"seller-sprite", "scenarios", "show", "keyword-miner"},
      {"seller-sprite", "scenarios", "payload", "keyword-miner", "keyword=yoga"},
      {"rufus", "questions", "--skills-dir", RAVIK_SOURCE_DIR "/examples/skills"},
      {"--version"},
      {"--help"},
      {"seller-sprite", "collect", "--help"},
  };
  const struct {
    OutputTarget target;
    const char* reason;
  } targets[] = {
      {OutputTarget::full_device, "No space left on device"},
      {OutputTarget::broken_pipe, "Broken pipe"},
      {OutputTarget::closed, "Bad file descriptor"},
  };
  // Three targets times seven commands make twenty-one runs, each traced by arguments and reason.
  for (const auto& target : targets) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(testing::PrintToString(args) + " " + target.reason);
      const ProcessResult result = ravik_with_output(args, target.target);
      EXPECT_EQ(result.exit_code, kExitError);
      EXPECT_EQ(result.err, std::string("错误：无法写入标准输出：") + target.reason + "\n");
    }
  }
}

// Collect is checked against a closed standard output: the report must match the closed case above
// exactly, and no runs folder may appear under the temp dir, where a default run directory would
// be created.
TEST_F(CliCommandsTest, ClosedStandardOutputIsRefusedBeforeABrowserStarts) {
  // Nothing could receive the result, so no browser starts and no run
  // directory is made (the origin would refuse any connection anyway).
  const ProcessResult collect =
      ravik_with_output({"seller-sprite", "collect", "--keyword", "yoga mat", "--headless"}, OutputTarget::closed,
                        OutputTarget::captured, {{"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}});
  EXPECT_EQ(collect.exit_code, kExitError);
  EXPECT_EQ(collect.err, "错误：无法写入标准输出：Bad file descriptor\n");
  EXPECT_FALSE(fs::exists(temp_.path() / "runs"));
}

TEST_F(CliCommandsTest, TraceShowRefusesWhatItCannotShowBeforeStartingAnything) {
  // A stand-in node that leaves a mark when it is started at all.
  const fs::path started = temp_.path() / "node-started";
  const fs::path node = temp_.path() / "node";
  // The script only touches the marker; the path is single-quoted so the shell takes it as one
  // word.
  std::ofstream(node) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
  // owner_all sets the execute bit, so the command can launch the script if it gets that far.
  fs::permissions(node, fs::perms::owner_all);
  const fs::path run_dir = temp_.path() / "run";
  // The run folder holds an empty subfolder for the "no trace" case and a trace.zip whose presence
  // is all the refusals below look at.
  fs::create_directories(run_dir / "empty");
  std::ofstream(run_dir / "trace.zip") << "zip";
  const fs::path missing = temp_.path() / "none.zip";
  // DISPLAY is set and WAYLAND_DISPLAY removed, so only DISPLAY decides whether a window can open;
  // the other environments below differ from this one by one variable each.
  const Environment display = {{"RAVIK_NODE", node.string()}, {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", std::nullopt}};
  Environment no_display = display;
  // An empty DISPLAY counts as no display, as the "no display" case expects.
  no_display["DISPLAY"] = "";
  Environment no_chromium = display;
  // Points the browser path at a file that does not exist, so the Chromium lookup fails while the
  // display check passes.
  no_chromium["RAVIK_CHROMIUM_PATH"] = (temp_.path() / "no-chromium").string();

  struct Case {
    std::string name;
    std::vector<std::string> args;
    Environment environment;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"missing path",
       {missing.string()},
       display,
       kExitError,
       "错误：找不到追踪文件或运行目录 " + missing.string() + "\n"},
      {"folder without a trace",
       {(run_dir / "empty").string()},
       display,
       kExitError,
       "错误：文件夹 " + (run_dir / "empty").string() + " 里没有追踪文件 trace.zip（用 --trace 运行才会留下追踪）\n"},
      {"no display",
       {run_dir.string()},
       no_display,
       kExitError,
       "错误：没有图形界面（未设置 DISPLAY 或 WAYLAND_DISPLAY），无法打开查看器窗口；可加 --port 0 "
       "只在本机提供查看器，再用本机的浏览器打开给出的地址\n"},
      {"no chromium",
       {(run_dir / "trace.zip").string()},
       no_chromium,
       kExitError,
       "错误：找不到 Chromium：" + no_chromium["RAVIK_CHROMIUM_PATH"].value() +
           "（请安装 chromium 软件包，或用环境变量 RAVIK_CHROMIUM_PATH 指定其路径）\n"},
      {"port out of range", {run_dir.string(), "--port", "65536"}, no_display, kExitUsage, "65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"trace", "show"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult shown = ravik(args, c.environment);
    EXPECT_EQ(shown.exit_code, c.exit_code) << shown.err;
    EXPECT_EQ(shown.out, "");
    // For the usage case only the rejected value must appear somewhere in standard error; the rest
    // of the parser's message is not pinned.
    if (c.exit_code == kExitUsage) {
      EXPECT_NE(shown.err.find(c.err), std::string::npos) << shown.err;
    } else {
      EXPECT_EQ(shown.err, c.err);
    }
    // Checked after every case: the marker must still be absent, so no refusal happened after the
    // driver was launched.
    EXPECT_FALSE(fs::exists(started));
  }
}

// Every flag fault on a browser command must end as a usage error before a run directory or
// browser exists. Each message must start with "错误：" and the expected text; what follows is not
// pinned.
TEST_F(CliCommandsTest, BrowserFlagsAreCheckedBeforeABrowserStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 201 copies of one CJK character: 201 characters but 603 bytes, so the 200 limit in the
  // expected message is counted in characters.
  const std::string long_keyword = [] {
    std::string text;
    for (int i = 0; i < 201; ++i) text += "垫";
    return text;
  }();
  const Case cases[] = {
      {{"collect", "--keyword", ""}, "--keyword: 不能为空"},
      {{"collect", "--keyword", " \t\u3000"}, "--keyword: 不能为空"},
      {{"frequency", "--keyword", long_keyword}, "--keyword: 最长 200 个字符，收到 201 个"},
      {{"keyword-reverse", "--asin", " "}, "--asin: 不能为空"},
      {{"archive", "--url", ""}, "--url: 不能为空"},
      {{"collect", "--keyword", "x", "--trend-tabs", "foo"},
       "--trend-tabs: 未知的趋势标签：foo；可用 all，或以逗号分隔的 search,google,aba,ppc,market 中的若干个"},
      {{"keyword-mining", "--keyword", "x", "--trend-tabs", "search,foo,,aba"},
       "--trend-tabs: 未知的趋势标签：foo、（空）"},
      {{"login-status", "--timeout-ms", "0"}, "--timeout-ms: 须为 1 到 2147483647 之间的整数，收到 0"},
      {{"login", "--timeout-ms", "2147483648"}, "--timeout-ms: 须为 1 到 2147483647 之间的整数，收到 2147483648"},
      {{"collect", "--keyword", "x", "--trend-limit", "-1"}, "--trend-limit: 须为 0 到 2147483647 之间的整数，收到 -1"},
      {{"collect", "--keyword", "x", "--phrase-count", "1.5"},
       "--phrase-count: 须为 1 到 2147483647 之间的整数，收到 1.5"},
      {{"keyword-reverse", "--asin", "hello"},
       "--asin: 须为 10 位字母与数字组成的 ASIN（如 B0C1234567），或含 /dp/ASIN 的商品链接，收到 hello"},
      {{"keyword-reverse", "--asin", "https://www.amazon.com/s?k=mat"}, "--asin: 须为 10 位字母与数字组成的 ASIN"},
      {{"archive", "--url", "www.sellersprite.com"},
       "--url: 须为以 http:// 或 https:// 开头、带主机名的网址（如 https://www.sellersprite.com/），收到 "
       "www.sellersprite.com"},
      {{"archive", "--url", "https:///v3"}, "--url: 须为以 http:// 或 https:// 开头、带主机名的网址"},
      {{"collect", "--keyword", "x", "--site", "usa"},
       "--site: 须为 us, jp, uk, de, fr, it, es, ca, mx, in, br, au, ae 之一，收到 usa"},
      {{"keyword-reverse", "--asin", "B0C1234567", "--period", "7d"}, "--period: 须为 30d 之一，收到 7d"},
      // Codes in upper case are taken: the fault named is the next flag's.
      {{"collect", "--keyword", "x", "--site", "US", "--period", "30D", "--trend-limit", "-1"},
       "--trend-limit: 须为 0 到 2147483647 之间的整数，收到 -1"},
      {{"batch", "--keywords-file", "k.txt", "--pause", "-1"},
       "--pause: 须为 0 到 86400 之间的秒数（可带小数），收到 -1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"seller-sprite"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // --headless and --run-dir are appended to every case, so a check that let a value through
    // would create temp/run, which the last expectation detects.
    args.insert(args.end(), {"--headless", "--run-dir", (temp_.path() / "run").string()});
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Should a check be missing, the origin refuses at once: no traffic
    // leaves the machine.
    const ProcessResult result = ravik(args, {{"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}});
    EXPECT_EQ(result.exit_code, kExitUsage) << result.err;
    // Starts-with test, so the help pointer line after the message does not need to be spelled out
    // per case.
    EXPECT_EQ(result.err.rfind("错误：" + c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(temp_.path() / "run"));
  }
}

// The command against a package index on loopback that announces a newer
// release, with the version check turned on.
class CliUpdateCheckTest : public CliCommandsTest {
 protected:
  // Every request to the loopback index gets the same JSON answer whose info.version is 999.0.0,
  // whatever path is asked.
  void SetUp() override {
    index_.set_handler([](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"info": {"version": "999.0.0"}})", "application/json");
    });
  }
  // Unsets RAVIK_NO_UPDATE_CHECK and points the package index at the loopback server, so the check
  // runs and stays on the machine.
  Environment check_on() const {
    return {{"RAVIK_NO_UPDATE_CHECK", std::nullopt}, {"RAVIK_PACKAGE_INDEX_ORIGIN", index_.origin()}};
  }
  // Its request_count tells whether the command asked for the latest version at all.
  test_support::LoopbackServer index_;
};

// Start of the hint that appears on standard error when a newer version is announced.
constexpr const char* kUpdateHint = "ravik 有新版本可用";

// Help, version, a usage error (collect without --keyword) and mcp must make no index request and
// print no hint; one real command then makes exactly one request and prints the hint.
TEST_F(CliUpdateCheckTest, OnlyARealCommandChecks) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"--version"},
                                             {"seller-sprite", "collect"},
                                             {"seller-sprite", "scenarios", "--help"},
                                             {"mcp"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult result = ravik(args, check_on());
    // Only kExitError is ruled out, because the usage error case ends with kExitUsage.
    EXPECT_NE(result.exit_code, kExitError);
    EXPECT_EQ(result.err.find(kUpdateHint), std::string::npos) << result.err;
  }
  // Zero after all five runs, so none of them reached the index.
  EXPECT_EQ(index_.request_count(), 0);

  const ProcessResult scenarios = ravik({"seller-sprite", "scenarios"}, check_on());
  EXPECT_EQ(scenarios.exit_code, kExitCompleted);
  EXPECT_NE(scenarios.err.find(kUpdateHint), std::string::npos) << scenarios.err;
  // Exactly one request for one real command.
  EXPECT_EQ(index_.request_count(), 1);
}

TEST_F(CliUpdateCheckTest, ClosedPipesDoNotKillTheCommand) {
  // The hint goes to a standard error nobody reads: the command still does its job.
  const ProcessResult hint_lost =
      ravik_with_output({"seller-sprite", "scenarios"}, OutputTarget::captured, OutputTarget::broken_pipe, check_on());
  EXPECT_EQ(hint_lost.exit_code, kExitCompleted);
  // Standard output is still a complete JSON array even though the hint could not be written.
  EXPECT_TRUE(stdout_json(hint_lost).is_array());

  // Both ends gone: a failure, not death by SIGPIPE (the cached answer makes
  // the hint come first again).
  const ProcessResult all_lost = ravik_with_output({"seller-sprite", "scenarios"}, OutputTarget::broken_pipe,
                                                   OutputTarget::broken_pipe, check_on());
  // kExitError rather than a signal status: both write failures are handled as errors.
  EXPECT_EQ(all_lost.exit_code, kExitError);
}

// The command with a config.toml in its configuration directory.
class CliConfigFileTest : public CliCommandsTest {
 protected:
  // Creates the config directory if needed and replaces any earlier config.toml with `text`.
  void write_config(const std::string& text) {
    fs::create_directories(temp_.path() / "config");
    std::ofstream(temp_.path() / "config" / "config.toml") << text;
  }
  // The expected messages name this exact path.
  fs::path config_file() const { return temp_.path() / "config" / "config.toml"; }

  // A driver that exits at once: a command that got past its checks fails
  // there, and no browser starts.
  Environment without_browser() {
    // Written under this test's own temp dir; the script exits with status 3 without doing
    // anything else.
    const fs::path node = temp_.path() / "node";
    std::ofstream(node) << "#!/bin/sh\nexit 3\n";
    fs::permissions(node, fs::perms::owner_all);
    // RAVIK_NODE selects the script above, and the origin is the loopback address that other tests
    // treat as refusing connections.
    return {{"RAVIK_NODE", node.string()}, {"RAVIK_SELLERSPRITE_ORIGIN", "http://127.0.0.1:9"}};
  }
};

// The file gives defaults that a flag overrides one key at a time. Its upper-case "JP" and "30D"
// are accepted: JP reaches the endpoint as market JP, and 30D is lowered to "30d" in the payload.
TEST_F(CliConfigFileTest, TheFileGivesWhatNoFlagGives) {
  write_config("site = \"JP\"\nperiod = \"30D\"\n");
  struct Case {
    std::vector<std::string> flags;
    std::string market;
    std::string month;
  };
  // No flags: both values come from the file. --site de replaces only the market, and --period 7d
  // replaces only the month.
  const Case cases[] = {
      {{}, "JP", "30d"},
      {{"--site", "de"}, "DE", "30d"},
      {{"--period", "7d"}, "JP", "7d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    std::vector<std::string> args = {"seller-sprite", "scenarios", "payload", "keyword-reverse", "asin=B0TEST"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ProcessResult payload = ravik(args);
    ASSERT_EQ(payload.exit_code, kExitCompleted) << payload.err;
    const Json request = stdout_json(payload);
    EXPECT_EQ(request.at("endpoint"), "/v3/api/relation/reversing?market=" + c.market);
    EXPECT_EQ(request.at("payload").at("month"), c.month);
  }
}

TEST_F(CliConfigFileTest, ABadFileIsAUsageErrorNamingItsLineBeforeAnythingStarts) {
  write_config("site = \"us\"\nheadless = 1\n");
  const std::string message = "错误：" + config_file().string() + " 第 2 行：headless 须为 true 或 false\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"scenarios", "payload", "keyword-reverse", "asin=B0TEST"},
           {"collect", "--keyword", "yoga mat"},
           {"login-status"},
           {"doctor"},
           {"batch", "--resume", "runs/x"},
       }) {
    std::vector<std::string> full = {"seller-sprite"};
    full.insert(full.end(), args.begin(), args.end());
    SCOPED_TRACE(testing::PrintToString(full));
    // With the script driver, a command that skipped the file check would reach the driver and
    // fail with another message, which the exact stderr match below would catch.
    const ProcessResult result = ravik(full, without_browser());
    EXPECT_EQ(result.exit_code, kExitUsage);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.out, "");
  }
  // Commands that take nothing from the file, and the help, still answer.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"seller-sprite", "scenarios"}, {"seller-sprite", "collect", "--help"}, {"--version"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // These start no driver, so the normal environment is enough.
    EXPECT_EQ(ravik(args).exit_code, kExitCompleted);
  }
}

// "headless = true" in the file does not stop the manual login at the flag checks: the run gets as
// far as the driver, and the failure text does not mention --headless.
TEST_F(CliConfigFileTest, HeadlessInTheFileLeavesTheManualLoginItsWindow) {
  write_config("headless = true\n");
  // Past the flag checks, the login fails at the driver that exits at once.
  const ProcessResult login = ravik({"seller-sprite", "login"}, without_browser());
  EXPECT_EQ(login.exit_code, kExitError) << login.err;
  EXPECT_EQ(login.err.find("--headless"), std::string::npos) << login.err;
}

}  // namespace
}  // namespace ravik::cli
