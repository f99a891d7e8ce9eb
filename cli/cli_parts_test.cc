// The command's building blocks that need no browser: parameter words,
// blocked-result detection, exit statuses, flag checks, the closest known
// name of a typo, failure text, JSON
// text, run directories and the progress indicator on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/collection_status.h"
#include "app/run_dir.h"
#include "app/run_dir_lock.h"
#include "cli/browser/result_summary.h"
#include "cli/lookups/scenario_commands.h"
#include "cli/terminal/closest_name.h"
#include "cli/terminal/command_console.h"
#include "cli/terminal/error_report.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/interrupt_watch.h"
#include "cli/terminal/json_output.h"
#include "cli/terminal/progress_indicator.h"
#include "cli/terminal/utf8_text.h"
#include "ravik/run_sync.h"
#include "ravik/shared/file_io.h"
#include "tests/support/temp_dir.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using app::collection_status;
using app::is_blocked;
using app::prepare_run_dir;
using app::RunLocation;
using ravik::shared::read_file;
using ravik::shared::write_file_atomically;

// Words are split at the first "=", so "query=a=b" keeps "a=b" as text. ":=" parses the rest as
// JSON (number, boolean, array). A repeated key takes the later value ("mat") but keeps the place
// of its first appearance, and "empty=" gives "".
TEST(ParseParameters, TextAndJsonValues) {
  const Json parameters = parse_parameters({"keyword=yoga mat", "size:=100", "exact:=true", "query=a=b",
                                            "asins:=[\"B01\",\"B02\"]", "keyword=mat", "empty="});
  EXPECT_EQ(parameters.dump(),
            R"({"keyword":"mat","size":100,"exact":true,"query":"a=b","asins":["B01","B02"],"empty":""})");
}

TEST(ParseParameters, RejectsMalformedWords) {
  // Each word is refused with std::invalid_argument: no "=" at all, an empty key before "=" or
  // ":=", and ":=" text that is not JSON as a whole ("12abc").
  for (const char* word : {"keyword", "=value", ":=1", "size:=12abc"}) {
    SCOPED_TRACE(word);
    EXPECT_THROW(parse_parameters({word}), std::invalid_argument);
  }
}

// Blocked means captcha_required is true, a SELLER_SPRITE_LOGIN_REQUIRED error is present, or a
// login status says logged_in false. A missing section whose only error is RESPONSE_MISSING does
// not count as blocked.
TEST(IsBlocked, ReadsCaptchaLoginAndErrorCodes) {
  struct Case {
    const char* name;
    const char* result;
    bool blocked;
  };
  const Case cases[] = {
      {"completed",
       R"({"frequency":{"a":1},"trend_details":[],"files":{},"captcha_required":false,"missing_sections":[],"errors":[]})",
       false},
      {"missing section only",
       R"({"captcha_required":false,"missing_sections":["frequency"],"errors":[{"code":"SELLER_SPRITE_RESPONSE_MISSING","message":"frequency 响应未捕获"}]})",
       false},
      {"login record", R"({"captcha_required":false,"errors":[{"code":"SELLER_SPRITE_LOGIN_REQUIRED","message":"x"}]})",
       true},
      {"captcha answer", R"({"captcha_required":true,"errors":[]})", true},
      {"logged out status",
       R"({"profile_dir":"p","current_url":"u","logged_in":false,"files":{},"captcha_required":false})", true},
      {"logged in status", R"({"profile_dir":"p","current_url":"u","logged_in":true})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_blocked(Json::parse(c.result)), c.blocked);
  }
}

// Status order: blocked wins over missing sections, and any missing section makes the run
// incomplete. A login status that is logged in counts as completed even without the collection
// keys.
TEST(ResultExitCode, BlockedBeforeMissingBeforeCompleted) {
  struct Case {
    const char* name;
    const char* result;
    ExitCode status;
  };
  const Case cases[] = {
      {"completed", R"({"frequency":{"a":1},"captcha_required":false,"missing_sections":[],"errors":[]})",
       kExitCompleted},
      {"login status", R"({"profile_dir":"p","current_url":"u","logged_in":true})", kExitCompleted},
      {"one section missing", R"({"captcha_required":false,"missing_sections":["frequency"],"errors":[]})",
       kExitIncomplete},
      {"blocked with sections missing",
       R"({"captcha_required":true,"missing_sections":["frequency","keyword_mining"],"errors":[]})", kExitBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exit_code_of(collection_status(Json::parse(c.result))), c.status);
  }
}

// The count is of the files in the run directory, as a look into it finds
// them: the result file too, the lock file not.
TEST(SummarizeResult, NamesOutcomeFilesAndMissingSections) {
  // The run folder is this temp dir, filled below with exactly the files the count is about.
  const test_support::TempDir temp;
  const std::string run = temp.path().string();
  const Json result = Json::parse(
      R"({"files":{"collect_html":"/r/collect/page.html","trend":{"a":"/r/a.json"}},"captcha_required":false,
          "missing_sections":["frequency","keyword_mining"],"errors":[{"code":"SELLER_SPRITE_RESPONSE_MISSING","message":"frequency 响应未捕获"}]})");
  fs::create_directories(temp.path() / "collect");
  // Four files are written, and the summary reports 3: page.html inside a subfolder, a.json and
  // result.json. .lock is left out of the count. The count comes from the folder, not from the two
  // entries under "files".
  for (const char* file : {"collect/page.html", "a.json", "result.json", ".lock"}) {
    write_file_atomically(temp.path() / file, "x");
  }
  // Arguments: command name, status, result, run folder and whether the run had no window. The
  // partial status ("部分完成") lists the missing sections comma-separated, then each error message on
  // an indented line.
  EXPECT_EQ(summarize_result("collect", collection_status(result), result, run, false),
            "collect：部分完成\n  文件：3 个，位于 " + run +
                "\n  缺失数据：frequency, keyword_mining\n  frequency 响应未捕获\n");
  const Json completed = Json::parse(R"({"files":{},"captcha_required":false,"missing_sections":[],"errors":[]})");
  // Pointed at run/collect, which holds only page.html, the count is 1. headless is true, but the
  // run is not blocked, so no hint line follows.
  EXPECT_EQ(summarize_result("collect", collection_status(completed), completed, run + "/collect", true),
            "collect：已完成\n  文件：1 个，位于 " + run + "/collect\n");
}

// The same blocked result is summarized twice: the extra hint about logging in first appears only
// when the run had no window.
TEST(SummarizeResult, BlockedWithoutAWindowSaysHowToGoOn) {
  const Json blocked = Json::parse(
      R"({"captcha_required":true,"missing_sections":[],"errors":[{"code":"SELLER_SPRITE_CAPTCHA_REQUIRED","message":"验证码"}]})");
  const std::string hint =
      "  无窗口运行时无法在浏览器中完成登录或验证：请先执行 ravik seller-sprite login，或去掉 --headless 重新运行\n";
  EXPECT_EQ(summarize_result("collect", collection_status(blocked), blocked, "", true),
            "collect：受阻，页面出现验证码\n  验证码\n" + hint);
  EXPECT_EQ(summarize_result("collect", collection_status(blocked), blocked, "", false),
            "collect：受阻，页面出现验证码\n  验证码\n");
}

// A logged-out login or login-status in a window gets the hint to rerun login and press Enter;
// without a window it gets the headless hint instead. A completed login adds "已登录" (logged in) and
// no hint.
TEST(SummarizeResult, NobodyLoggedInWithAWindowSaysHowToLogIn) {
  const std::string login_hint =
      "  请重新执行 ravik seller-sprite login，在打开的浏览器窗口中完成登录后，再回到终端按回车\n";
  const std::string headless_hint =
      "  无窗口运行时无法在浏览器中完成登录或验证：请先执行 ravik seller-sprite login，或去掉 --headless 重新运行\n";
  const struct {
    const char* name;
    const char* command;
    bool logged_in;
    bool headless;
    std::string summary;
  } cases[] = {
      {"Enter pressed before logging in", "login", false, false, "login：受阻，未登录\n" + login_hint},
      {"logged in", "login", true, false, "login：已完成，已登录\n"},
      {"status in a window", "login-status", false, false, "login-status：受阻，未登录\n" + login_hint},
      {"status without a window", "login-status", false, true, "login-status：受阻，未登录\n" + headless_hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the three login-status keys are given, so the status comes from logged_in alone.
    const Json result = {{"profile_dir", "p"}, {"current_url", "u"}, {"logged_in", c.logged_in}};
    EXPECT_EQ(summarize_result(c.command, collection_status(result), result, "", c.headless), c.summary);
  }
}

// Each check is a CLI11 Validator that returns an empty string to accept a value or the problem
// text to refuse it. Integer bounds are inclusive, and blankness also counts U+3000. "all" is
// accepted only on its own, and refused values are echoed as typed, even beyond 64 bits.
TEST(FlagChecks, AcceptTheEdgesAndNameWhatIsAllowed) {
  struct Case {
    const char* name;
    CLI::Validator check;
    std::string value;
    std::string problem;  // empty: accepted
  };
  std::string at_limit;
  // 200 characters of three bytes each (600 bytes) are accepted; one more ASCII letter makes 201
  // and is refused.
  for (int i = 0; i < 200; ++i) at_limit += "垫";
  const std::string over_limit = at_limit + "a";
  const Case cases[] = {
      {"keyword", keyword_text(), "yoga mat", ""},
      {"keyword at the limit in characters, not bytes", keyword_text(), at_limit, ""},
      {"keyword over the limit", keyword_text(), over_limit, "最长 200 个字符，收到 201 个"},
      {"empty keyword", keyword_text(), "", "不能为空"},
      {"blank keyword with an ideographic space", keyword_text(), " \u3000\t", "不能为空"},
      {"text", non_blank_text(), " B0TEST ", ""},
      {"blank text", non_blank_text(), "\n", "不能为空"},
      {"lowest", integer_in_range(1, 2147483647), "1", ""},
      {"highest", integer_in_range(1, 2147483647), "2147483647", ""},
      {"below", integer_in_range(1, 2147483647), "0", "须为 1 到 2147483647 之间的整数，收到 0"},
      {"above", integer_in_range(0, 10), "11", "须为 0 到 10 之间的整数，收到 11"},
      {"beyond 64 bits", integer_in_range(0, 10), "99999999999999999999",
       "须为 0 到 10 之间的整数，收到 99999999999999999999"},
      {"fraction", integer_in_range(0, 10), "1.5", "须为 0 到 10 之间的整数，收到 1.5"},
      {"not a number", integer_in_range(0, 10), "ten", "须为 0 到 10 之间的整数，收到 ten"},
      {"all tabs", trend_tab_list(), "all", ""},
      {"listed tabs with blanks", trend_tab_list(), "search, aba ,market", ""},
      {"unknown tab", trend_tab_list(), "search,foo",
       "未知的趋势标签：foo；可用 all，或以逗号分隔的 search,google,aba,ppc,market 中的若干个"},
      {"empty list", trend_tab_list(), "",
       "未知的趋势标签：（空）；可用 all，或以逗号分隔的 search,google,aba,ppc,market 中的若干个"},
      {"all among tabs", trend_tab_list(), "all,search",
       "未知的趋势标签：all；可用 all，或以逗号分隔的 search,google,aba,ppc,market 中的若干个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because a CLI11 validator takes its argument as a non-const std::string reference.
    std::string value = c.value;
    EXPECT_EQ(c.check(value), c.problem);
  }
}

// Only near misses are named. "sxyz" is three substitutions from "site" and is refused, while
// "trend-lmt" is two insertions from "trend-limit" and accepted, so longer names tolerate more
// edits. "trend" is five insertions from "trend-tabs", so a bare prefix is not suggested.
TEST(ClosestName, OnlyALikelyTypoIsNamed) {
  const std::vector<std::string> flags = {"headless", "keyword", "site", "trend-limit", "trend-tabs"};
  struct Case {
    std::string typed;
    std::string closest;  // empty: none close enough
  };
  const Case cases[] = {
      {"keywrod", "keyword"},        // two neighbours swapped: one edit
      {"headles", "headless"},       // one left out
      {"stie", "site"},              // a swap in a short name
      {"trend-lmt", "trend-limit"},  // two left out of a long one
      {"sote", "site"},              // one changed in a short name
      {"sxyz", ""},                  // three in a short one
      {"trend-tab", "trend-tabs"},   // the nearer of two
      {"trend", ""},                 // a prefix is not a typo
      {"proxy", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(closest_name(c.typed, flags), c.closest);
  }
  // An adjacent swap costs one edit ("ab" to "ba"), not the two that plain
  // insert/delete/substitute counting would give.
  EXPECT_EQ(edit_distance("colect", "collect"), 1u);
  EXPECT_EQ(edit_distance("ab", "ba"), 1u);
}

// Causes chained with std::throw_with_nested are printed outermost first, each inner one on its
// own indented "原因" (cause) line. A thrown value that is not a std::exception, such as the int 42,
// gives only the generic unknown-error line.
TEST(DescribeFailure, ListsNestedCausesOutermostFirst) {
  std::exception_ptr failure;
  try {
    try {
      try {
        throw std::runtime_error("socket closed");
      } catch (...) {
        std::throw_with_nested(std::runtime_error("driver stopped"));
      }
    } catch (...) {
      std::throw_with_nested(std::runtime_error("collect failed"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(describe_failure(failure), "错误：collect failed\n  原因：driver stopped\n  原因：socket closed\n");
  EXPECT_EQ(describe_failure(std::make_exception_ptr(42)), "错误：未知错误\n");
}

// first_lines keeps the first line of each message and adds one note that the rest was omitted and
// --verbose shows it; whole prints every message in full. When no message had more than one line,
// no note is added.
TEST(DescribeFailure, ShowsEachMessageByItsFirstLineUnlessAskedForTheWhole) {
  const std::string driver = "Page.goto: Timeout 1ms exceeded.\nCall log:\n  - navigating to \"http://x/\"";
  std::exception_ptr failure;
  try {
    try {
      throw std::runtime_error(driver);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("页面加载超过 1 毫秒仍未完成"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(describe_failure(failure, FailureDetail::first_lines),
            "错误：页面加载超过 1 毫秒仍未完成\n  原因：Page.goto: Timeout 1ms exceeded.\n"
            "  （其余内容已省略，加 --verbose 重新运行可看到全文）\n");
  EXPECT_EQ(describe_failure(failure, FailureDetail::whole),
            "错误：页面加载超过 1 毫秒仍未完成\n  原因：" + driver + "\n");
  EXPECT_EQ(describe_failure(std::make_exception_ptr(std::runtime_error("one line")), FailureDetail::first_lines),
            "错误：one line\n")
      << "nothing left out, nothing to say about it";
}

// Output is indented by two spaces and keeps non-ASCII text unescaped. The invalid byte 0xFF is
// replaced with U+FFFD (EF BF BD) rather than making the dump fail.
TEST(PrettyJson, KeepsNonAsciiAndSurvivesInvalidUtf8) {
  EXPECT_EQ(to_pretty_json(Json{{"message", "卖家精灵"}}), "{\n  \"message\": \"卖家精灵\"\n}");
  EXPECT_EQ(to_pretty_json(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

class RunDirTest : public testing::Test {
 protected:
  test_support::TempDir temp_;
  // Initialized from temp_ in the same object; this works because temp_ is declared first and so
  // is constructed first.
  const fs::path root_ = temp_.path();
};

// With no directory requested, each call makes a new folder under runs named by time and subject.
// The first call records both the runs folder and its run folder in made_folders; the second,
// finding runs present, records only its own.
TEST_F(RunDirTest, DefaultIsAFreshDirectoryNamedByTheTimeAndSubject) {
  const RunLocation first = prepare_run_dir(std::nullopt, root_ / "runs", "yoga mat");
  const RunLocation second = prepare_run_dir(std::nullopt, root_ / "runs", "yoga mat");
  const std::string name = first.run_dir.filename().string();
  EXPECT_THAT(name, testing::MatchesRegex("[0-9]{8}-[0-9]{4}_yoga-mat"));
  EXPECT_TRUE(fs::is_directory(first.run_dir));
  EXPECT_EQ(first.made_folders, (std::vector<fs::path>{root_ / "runs", first.run_dir}));
  EXPECT_EQ(second.made_folders, std::vector<fs::path>{second.run_dir});
  // Unless the minute turned in between, the second run of the minute is
  // told apart by a number.
  const std::string second_name = second.run_dir.filename().string();
  // The first 13 characters are the YYYYMMDD-HHMM prefix (8 + 1 + 4); only when both runs fall in
  // the same minute is the "_2" suffix expected.
  if (second_name.starts_with(name.substr(0, 13))) {
    EXPECT_EQ(second_name, name + "_2");
  }
  EXPECT_NE(first.run_dir, second.run_dir);
  EXPECT_NE(first.run_id, second.run_id);
}

// Subjects are lower-cased, runs of other characters become one "-", and leading separators are
// dropped, so "../etc/pass.wd" gives "etc-pass-wd"; CJK text is kept. The part after the time is
// cut to 40 characters, dropping the dangling separator (39 a's + " b" keeps 39 a's). Nothing left
// gives "keyword", and an empty subject gives the time alone.
TEST_F(RunDirTest, FreshNamesAreSafeAndReadable) {
  // 2026-12-13 05:12:59 UTC
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1797138779));
  const std::string forty(40, 'a');
  const struct {
    const char* name;
    std::string subject;
    std::string folder;
  } cases[] = {
      {"keyword", "Yoga Mat", "20261213-0512_yoga-mat"},
      {"Chinese", "瑜伽垫 加厚", "20261213-0512_瑜伽垫-加厚"},
      {"slashes and dots", "../etc/pass.wd", "20261213-0512_etc-pass-wd"},
      {"ASIN", "B0C1234567", "20261213-0512_b0c1234567"},
      {"page host", app::address_host("https://me@Www.Example.com:8443/a/b?q=1#f"),
       "20261213-0512_www-example-com-8443"},
      {"very long", forty + "bbbb", "20261213-0512_" + forty},
      {"cut after a word", std::string(39, 'a') + " b", "20261213-0512_" + std::string(39, 'a')},
      {"nothing left after cleaning", "?!/", "20261213-0512_keyword"},
      {"no subject", "", "20261213-0512"},
      {"address without a host", app::address_host("file:///tmp/page.html"), "20261213-0512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::fresh_run_dir_name(time, c.subject), c.folder);
  }
}

// A requested path is created with its missing parents, which are listed outer first in
// made_folders. An existing empty folder, even written with a trailing slash, is taken as it is
// with nothing recorded, and the default runs root is not touched.
TEST_F(RunDirTest, RequestedDirectoryIsMadeOrTakenWhenEmpty) {
  const RunLocation nested = prepare_run_dir(root_ / "a" / "b", root_ / "runs", "x");
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
  EXPECT_FALSE(nested.run_id.empty());
  EXPECT_EQ(nested.made_folders, (std::vector<fs::path>{root_ / "a", root_ / "a" / "b"}));
  const RunLocation again = prepare_run_dir(root_ / "a" / "b" / "", root_ / "runs", "x");
  EXPECT_EQ(again.run_dir, root_ / "a" / "b");
  EXPECT_TRUE(again.made_folders.empty());
  EXPECT_FALSE(fs::exists(root_ / "runs"));
}

// Any entry makes a requested folder count as in use, whether a user file, an empty subfolder or a
// lone .lock. The error names the path and mentions --run-dir, and the contents are left as they
// were.
TEST_F(RunDirTest, RequestedDirectoryHoldingAnythingIsRefusedUntouched) {
  fs::create_directories(root_ / "with_file");
  write_file_atomically(root_ / "with_file" / "notes.txt", "mine");
  fs::create_directories(root_ / "with_folder" / "empty");
  fs::create_directories(root_ / "with_lock_file");
  write_file_atomically(root_ / "with_lock_file" / ".lock", "");
  for (const char* name : {"with_file", "with_folder", "with_lock_file"}) {
    SCOPED_TRACE(name);
    try {
      prepare_run_dir(root_ / name, root_ / "runs", "x");
      // Reached only when prepare_run_dir returned instead of throwing.
      ADD_FAILURE() << "expected RunDirInUse";
    } catch (const app::RunDirInUse& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("运行目录 " + (root_ / name).string() + " 中已有文件"));
      EXPECT_THAT(error.what(), testing::HasSubstr("--run-dir"));
    }
  }
  EXPECT_EQ(read_file(root_ / "with_file" / "notes.txt"), "mine");
  EXPECT_TRUE(fs::is_directory(root_ / "with_folder" / "empty"));
}

// Relative paths are resolved against the current directory and then normalized lexically: the
// trailing slash, "." and ".." are removed without consulting the disk, which is why root_/x/..
// gives root_ though x does not exist.
TEST_F(RunDirTest, RelativePathsBecomeAbsolute) {
  const fs::path here = fs::current_path();
  const struct {
    fs::path given;
    fs::path absolute;
  } cases[] = {
      {"out", here / "out"},
      {"out/", here / "out"},
      {"a/../out/./b", here / "out" / "b"},
      {root_ / "x" / "..", root_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(app::absolute_run_dir(c.given), c.absolute);
  }
}

// A path component that is a regular file makes directory creation fail. EXPECT_THROW also accepts
// std::filesystem::filesystem_error, which derives from std::runtime_error.
TEST_F(RunDirTest, RequestedPathBelowAFileFails) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_THROW(prepare_run_dir(root_ / "file" / "run", root_ / "runs", "x"), std::runtime_error);
}

// Each case in a folder of its own holding "premade" (empty) and "shared"
// (with another's file); `left` is what is there afterwards.
TEST(RunDirLockTest, LeavingNothingWrittenTakesBackOnlyWhatItsRunMade) {
  // After the lock goes with nothing written, the folders its run made are removed again, whether
  // runs, new/run with its parent new, or shared/run beside another's file. A folder made
  // beforehand, or one a file was written into, stays; so does any other file.
  const struct {
    const char* name;
    std::optional<fs::path> requested;  // below the case's folder
    bool write_a_file;
    std::set<fs::path> left;
  } cases[] = {
      {"default under a new runs folder", std::nullopt, false, {"premade", "shared"}},
      {"default with a file written", std::nullopt, true, {"premade", "shared", "runs"}},
      {"made with its parent", "new/run", false, {"premade", "shared"}},
      {"made beside another's file", "shared/run", false, {"premade", "shared"}},
      {"made and written", "written", true, {"premade", "shared", "written"}},
      {"made beforehand", "premade", false, {"premade", "shared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::TempDir temp;
    const fs::path root = temp.path();
    fs::create_directories(root / "premade");
    fs::create_directories(root / "shared");
    write_file_atomically(root / "shared" / "other.txt", "other");
    const RunLocation run =
        prepare_run_dir(c.requested ? std::optional(root / *c.requested) : std::nullopt, root / "runs", "x");
    {
      // Scoped, so the lock's destructor does its cleanup before the directory is listed.
      const app::RunDirLock lock(run.run_dir, run.made_folders);
      if (c.write_a_file) write_file_atomically(run.run_dir / "result.json", "{}");
    }
    std::set<fs::path> left;
    // Only names are collected, to compare with the relative names in `left`.
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) left.insert(entry.path().filename());
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(fs::is_empty(root / "premade")) << "no lock file left in the user's folder";
    EXPECT_EQ(read_file(root / "shared" / "other.txt"), "other");
    EXPECT_EQ(fs::exists(run.run_dir / "result.json"), c.write_a_file);
  }
}

// Standard error on the follower side of a pseudo-terminal for the object's
// lifetime, as when the command runs in a terminal; what was written there
// is read back from the leader side.
class TerminalStderr {
 public:
  // `columns`: the terminal's width, 0 for one that does not tell it.
  explicit TerminalStderr(unsigned short columns = 0) {
    // ws_col 0 is how a terminal that does not report its width is represented.
    winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    // Both ends are opened with `size` as the initial window size.
    if (openpty(&leader_, &follower_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(leader_, F_SETFL, O_NONBLOCK);
    // The real standard error is kept so the destructor can put it back.
    saved_stderr_ = ::dup(STDERR_FILENO);
    ::dup2(follower_, STDERR_FILENO);
  }
  // Standard error is restored before the follower is closed, so descriptor 2 keeps pointing at an
  // open file throughout.
  ~TerminalStderr() {
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    ::close(follower_);
    ::close(leader_);
  }
  // Copying would close the same descriptors twice.
  TerminalStderr(const TerminalStderr&) = delete;
  TerminalStderr& operator=(const TerminalStderr&) = delete;

  // The window made `columns` wide, as when the user drags its edge.
  void resize(unsigned short columns) {
    // Setting the size on the leader changes what the follower reports, so the next width query
    // from the code under test sees the new value.
    const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    ::ioctl(leader_, TIOCSWINSZ, &size);
  }

  // Everything written since the last call.
  std::string take() {
    // The leader was made non-blocking, so read returns -1 once nothing is left, which ends the
    // loop instead of waiting.
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(leader_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    return text;
  }

 private:
  // Leader side, read by take().
  int leader_ = -1;
  // Follower side, installed as standard error.
  int follower_ = -1;
  // Duplicate of the real standard error, restored by the destructor.
  int saved_stderr_ = -1;
};

// "\r\x1b[K" returns to column 0 and erases the line; every drawing starts with it. start draws at
// once, before the loop runs. pause clears, resume redraws, and stop clears for the last time.
TEST(ProgressIndicator, DrawsPausesAndClearsOnATerminal) {
  TerminalStderr terminal;
  asio::io_context loop;
  ProgressIndicator indicator(loop, "collect");
  indicator.start();
  EXPECT_EQ(terminal.take(), "\r\x1b[Kcollect ... 0s");
  indicator.pause();
  indicator.resume();
  EXPECT_EQ(terminal.take(), "\r\x1b[K\r\x1b[Kcollect ... 0s");
  indicator.stop();
  EXPECT_EQ(terminal.take(), "\r\x1b[K");
  loop.run();  // the cancelled tick ends without drawing
  EXPECT_EQ(terminal.take(), "");
}

// A step replaces the operation's name on the line; with step lines on, it
// is first written on a line of its own, the progress line cleared before
// and drawn again after it.
TEST(ProgressIndicator, ShowsStepsOnTheLineAndAsLinesOfTheirOwnWhenAsked) {
  using seller_sprite_legacy::scraping::ProgressStage;
  TerminalStderr terminal;
  asio::io_context loop;
  // The one-hour interval keeps ticks from drawing between the checks.
  ProgressIndicator quiet(loop, "collect", std::chrono::hours(1));
  quiet.start();
  quiet.show_step({.stage = ProgressStage::filling_form});
  // The step's text replaces "collect ..." on the same line, and its elapsed time follows.
  EXPECT_EQ(terminal.take(), "\r\x1b[Kcollect ... 0s\r\x1b[K填写搜索表单 · 0s");
  quiet.stop();
  // Discards what stop wrote, so the next take() sees only the second indicator's output.
  terminal.take();

  // The fourth argument turns on step lines.
  ProgressIndicator verbose(loop, "collect", std::chrono::hours(1), true);
  verbose.start();
  verbose.show_step({.stage = ProgressStage::archiving, .detail = "collect"});
  // The terminal's output processing may turn "\n" into "\r\n", hence "\r?\n". The bracketed clock
  // time and its offset are matched only loosely.
  EXPECT_THAT(terminal.take(), ::testing::MatchesRegex("\r\x1b\\[Kcollect \\.\\.\\. 0s\r\x1b\\[K"
                                                       "\\[[0-9:.]+ \\+0s\\] 保存页面存档 · collect\r?\n"
                                                       "\r\x1b\\[K保存页面存档 · 0s"));
  verbose.stop();
}

// The operation's last step and a tick come due in the same pass of the
// loop, the step first: the indicator is stopped and gone before the tick's
// handler runs, which must then leave it alone (the sanitizer build reports
// any touch of the freed indicator).
TEST(ProgressIndicator, TickDueAfterTheIndicatorWentDoesNothing) {
  TerminalStderr terminal;
  // run_sync runs the coroutine on a loop it passes in and returns once the coroutine has
  // finished.
  ravik::run_sync([](asio::io_context& loop) -> asio::awaitable<void> {
    // Zero interval: the first tick is due as soon as start is called.
    auto indicator = std::make_unique<ProgressIndicator>(loop, "collect", std::chrono::milliseconds(0));
    indicator->start();                                                    // the first tick is due at once
    asio::steady_timer last_step(loop, asio::steady_timer::time_point{});  // due long ago: ahead of the tick
    co_await last_step.async_wait(asio::use_awaitable);
    indicator->stop();
    indicator.reset();
  });
  // Only the first drawing and stop's clear appear; the late tick wrote nothing.
  EXPECT_EQ(terminal.take(), "\r\x1b[Kcollect ... 0s\r\x1b[K");
}

// The lines drawn in `output`, each after the "clear the line" that
// precedes it.
std::vector<std::string> drawn_lines(const std::string& output) {
  // Each piece of text that follows a clear sequence is one drawing. Text before the first clear
  // is skipped, and two clears in a row give an empty string.
  std::vector<std::string> lines;
  const std::string clear = "\r\x1b[K";
  for (std::size_t at = output.find(clear); at != std::string::npos;) {
    const std::size_t next = output.find(clear, at + clear.size());
    // For the last piece, npos as the length takes the rest of the output.
    lines.push_back(output.substr(at + clear.size(), next == std::string::npos ? next : next - at - clear.size()));
    at = next;
  }
  return lines;
}

// A batch item's line on a terminal of 80 columns, then of 50 once the
// window was made narrower: every drawing asks the width anew and stays a
// column short of it, so that the line never wraps and is cleared whole.
TEST(ProgressIndicator, LinesStayWithinTheTerminalsWidthAcrossAResize) {
  using seller_sprite_legacy::scraping::ProgressStage;
  // The terminal starts 80 columns wide.
  TerminalStderr terminal(80);
  asio::io_context loop;
  ProgressIndicator indicator(loop, "batch", std::chrono::hours(1));
  indicator.start();
  // At 50 columns the subject is shortened with "…" ("foam roller" becomes "foam…"), while the
  // lead and tail stay whole.
  indicator.set_label({.lead = "第 2/5 项：", .subject = "foam roller", .tail = "，剩余约 31s"});
  const ProgressStep waiting{.stage = ProgressStage::waiting_for_responses,
                             .sections_arrived = {"frequency", "keyword_mining"},
                             .sections_awaited = {"frequency", "keyword_mining"}};
  // Both sections awaited have arrived, so the step reads "等待响应 2/2" (waiting for responses 2/2).
  indicator.show_step(waiting);
  struct Drawing {
    std::size_t columns;
    std::vector<std::string> lines;
  };
  std::vector<Drawing> drawings{{80, drawn_lines(terminal.take())}};
  // Narrowed after the first drawings; the next show_step must pick up the new width.
  terminal.resize(50);
  indicator.show_step(waiting);
  // Draws the pause line, which the expectations below read as the last drawing at 50 columns.
  indicator.show_pause(std::chrono::seconds(6));
  drawings.push_back({50, drawn_lines(terminal.take())});
  indicator.stop();
  for (const Drawing& drawing : drawings) {
    SCOPED_TRACE(drawing.columns);
    ASSERT_FALSE(drawing.lines.empty());
    // display_width counts terminal columns, two per CJK character. The strict comparison keeps
    // each line at least one column under the width.
    for (const std::string& line : drawing.lines) EXPECT_LT(display_width(line), drawing.columns) << line;
  }
  EXPECT_THAT(drawings[0].lines.back(),
              ::testing::StartsWith("第 2/5 项：foam roller，剩余约 31s · 等待响应 2/2 · 已收到 "));
  // At 50 columns the "已收到" (received) part is gone too and the elapsed time follows directly.
  EXPECT_THAT(drawings[1].lines, ::testing::Contains("第 2/5 项：foam…，剩余约 31s · 等待响应 2/2 · 0s"));
  EXPECT_EQ(drawings[1].lines.back(), "暂停 6s");
}

// Standard input on the reading end of a pipe for the object's lifetime;
// the test writes the other end.
class PipedStdin {
 public:
  PipedStdin() {
    int ends[2];
    // ends[0] is the reading end and ends[1] the writing end.
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    read_end_ = ends[0];
    write_end_ = ends[1];
    // The real standard input is kept so the destructor can put it back.
    saved_stdin_ = ::dup(STDIN_FILENO);
    ::dup2(read_end_, STDIN_FILENO);
  }
  // Restores descriptor 0 before closing the pipe, then clears the error and end-of-file flags on
  // std::cin and stdin so later reads in the process do not see this pipe's end.
  ~PipedStdin() {
    ::dup2(saved_stdin_, STDIN_FILENO);
    ::close(saved_stdin_);
    ::close(read_end_);
    ::close(write_end_);
    std::cin.clear();
    std::clearerr(stdin);
  }
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;

  void write(std::string_view text) {
    // One write for short text; ASSERT_EQ is allowed here because the function returns void.
    ASSERT_EQ(::write(write_end_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  int saved_stdin_ = -1;
};

// The prompt goes to standard error with the indicator held off the line
// until the answer was read; an Enter counts, and an interrupt ends a wait
// for a line that never comes as end of input.
TEST(CommandConsole, PromptsOnStandardErrorAndInterruptEndsTheWaitForEnter) {
  using ravik::seller_sprite_legacy::scraping::ConsoleInputClosedError;
  TerminalStderr terminal;
  PipedStdin input;
  int caught = 0;
  bool input_ended = false;
  std::string answered_prompt;
  std::string ended_prompt;
  ravik::run_sync([&](asio::io_context& loop) -> asio::awaitable<void> {
    // Lives for the whole coroutine; its notice_fd lets the console's wait be woken by a signal.
    const InterruptWatch interrupts;
    ProgressIndicator indicator(loop, "login", std::chrono::hours(1));  // no tick comes between the checks
    // The console takes the indicator so it can clear the line for a prompt and draw it again
    // afterwards.
    CommandConsole console(indicator, interrupts.notice_fd());
    indicator.start();
    // Discards the first drawing, so each take() below holds only what one prompt caused.
    terminal.take();
    // The newline is already waiting in the pipe, so the first prompt's read finds it at once.
    input.write("\n");
    co_await console.prompt_and_wait_for_enter("answered: ");  // an Enter without interrupt still counts
    answered_prompt = terminal.take();
    // The signal comes while the prompt waits for a line that never comes.
    asio::post(loop, [] { std::raise(SIGINT); });
    // The interrupt ends the wait by throwing ConsoleInputClosedError, the same error as end of
    // input.
    try {
      co_await console.prompt_and_wait_for_enter("waiting: ");
    } catch (const ConsoleInputClosedError&) {
      input_ended = true;
    }
    ended_prompt = terminal.take();
    // The watch kept the number of the signal it noted.
    caught = interrupts.signal_number();
  });
  EXPECT_TRUE(input_ended);
  EXPECT_EQ(caught, SIGINT);
  // Cleared, the prompt, and the line drawn again only after the answer.
  for (const auto& [prompt, written] :
       {std::pair{"answered: ", answered_prompt}, std::pair{"waiting: ", ended_prompt}}) {
    SCOPED_TRACE(prompt);
    // Expected order: the line is cleared, the prompt is written, and only after the answer is the
    // line cleared again and redrawn as "login ... ".
    const std::string expected_start = std::string("\r\x1b[K") + prompt + "\r\x1b[Klogin ... ";
    EXPECT_EQ(written.substr(0, expected_start.size()), expected_start);
    // The redrawn line ends with the elapsed seconds.
    EXPECT_TRUE(written.ends_with("s")) << written;
  }
}

// The first signal (SIGTERM) is only noted, and the process goes on. A second signal ends it at
// once with status 130 and "已中断" (interrupted) on standard error. _Exit(0) is reached only if the
// second signal did not end the process, which would fail the status check.
TEST(InterruptWatchDeathTest, FirstSignalIsNotedSecondExitsAtOnce) {
  EXPECT_EXIT(
      {
        const InterruptWatch watch;
        std::raise(SIGTERM);
        if (watch.signal_number() == SIGTERM) std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::ExitedWithCode(130), "已中断");
}

}  // namespace
}  // namespace ravik::cli
