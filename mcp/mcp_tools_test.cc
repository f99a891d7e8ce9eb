// The tools' parts without a browser: argument checks, the lookups, the
// progress numbers, the capped collection result and the runs' files.
#include <gtest/gtest.h>

#include <fstream>

#include "mcp/browser_arguments.h"
#include "mcp/collection_result.h"
#include "mcp/export_tool.h"
#include "mcp/lookup_tools.h"
#include "mcp/progress_relay.h"
#include "mcp/run_files.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_catalog.h"
#include "tests/support/temp_dir.h"

namespace ravik::mcp {
namespace {

namespace fs = std::filesystem;
using seller_sprite_legacy::scraping::ProgressStage;
using seller_sprite_legacy::scraping::ProgressStep;

// groups is a bit set choosing which argument groups a tool accepts, and a name outside them is an
// unknown argument. Each expected error is matched as a part of the message.
TEST(BrowserArgumentsTest, ChecksAsTheCommandDoes) {
  const unsigned collect = kKeyword | kMarket | kPhraseCount | kTrends;
  struct Case {
    const char* name;
    unsigned groups;
    Json arguments;
    std::string error;  // a part of the message; empty: accepted
  };
  // A zero-width space plus a space counts as blank, and asin is unknown to the keyword groups.
  // The batch group needs exactly one of keywords and asins, and names a bad list element by its
  // index. A pause of 90000 s is over the one-day limit.
  const std::vector<Case> cases = {
      {"keyword with defaults", collect, {{"keyword", "yoga mat"}}, ""},
      {"missing keyword", collect, Json::object(), "缺少参数 keyword"},
      {"blank keyword", collect, {{"keyword", "\u200b "}}, "参数 keyword"},
      {"keyword no text", collect, {{"keyword", 5}}, "参数 keyword：须为文本"},
      {"unknown argument", collect, {{"keyword", "a"}, {"password", "x"}}, "未知参数 password"},
      {"not an object", collect, Json::array(), "须为 JSON 对象"},
      {"unknown site", collect, {{"keyword", "a"}, {"site", "mars"}}, "参数 site"},
      {"fractional trend limit", collect, {{"keyword", "a"}, {"trend_limit", 1.5}}, "参数 trend_limit"},
      {"negative trend limit", collect, {{"keyword", "a"}, {"trend_limit", -1}}, "参数 trend_limit"},
      {"trend limit as text", collect, {{"keyword", "a"}, {"trend_limit", "2"}}, "参数 trend_limit"},
      {"unknown tab", collect, {{"keyword", "a"}, {"trend_tabs", "search,tv"}}, "参数 trend_tabs"},
      {"headless no boolean", collect, {{"keyword", "a"}, {"headless", "no"}}, "参数 headless"},
      {"asin of keyword tool", collect, {{"keyword", "a"}, {"asin", "B0C1234567"}}, "未知参数 asin"},
      {"bad asin", kAsin, {{"asin", "B0C"}}, "参数 asin"},
      {"ftp address", kUrl, {{"url", "ftp://example.com/"}}, "参数 url"},
      {"batch of keywords", kBatchItems | kBatchPacing, {{"keywords", {"a", "b"}}, {"pause", 0.5}}, ""},
      {"batch of neither", kBatchItems, Json::object(), "keywords 或 asins 之一"},
      {"batch of both", kBatchItems, {{"keywords", {"a"}}, {"asins", {"B0C1234567"}}}, "keywords 或 asins 之一"},
      {"empty keyword list", kBatchItems, {{"keywords", Json::array()}}, "参数 keywords：须为 1 到"},
      {"blank keyword in list", kBatchItems, {{"keywords", {"a", " "}}}, "参数 keywords[1]"},
      {"bad ASIN in list", kBatchItems, {{"asins", {"B0C1234567", "nope"}}}, "参数 asins[1]"},
      {"pause over a day", kBatchItems | kBatchPacing, {{"keywords", {"a"}}, {"pause", 90000}}, "参数 pause"},
      {"resume without run_dir", kResume, Json::object(), "缺少参数 run_dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      EXPECT_NO_THROW(read_browser_arguments(c.arguments, c.groups));
      continue;
    }
    // Only ArgumentError is caught, so any other exception escapes and fails the test.
    try {
      read_browser_arguments(c.arguments, c.groups);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
}

// The ASIN is taken from a product address and upper-cased, site and period are lower-cased, and
// headless is on unless turned off.
TEST(BrowserArgumentsTest, PutsValuesInTheSitesFormAndDefaultsHeadless) {
  const BrowserArguments read = read_browser_arguments(
      {{"asin", "https://www.amazon.com/dp/b0c1234567?th=1"}, {"site", "JP"}, {"period", "30D"}, {"trend_limit", 2}},
      kAsin | kMarket | kTrends);
  EXPECT_EQ(read.options.asin, "B0C1234567");
  EXPECT_EQ(read.options.site, "jp");
  EXPECT_EQ(read.options.period, "30d");
  EXPECT_EQ(read.options.trend_limit, 2);
  EXPECT_TRUE(read.headless);
  EXPECT_FALSE(read_browser_arguments({{"headless", false}}, 0).headless);
  // search false turns the doctor search off; leaving it out picks kDoctorKeyword.
  EXPECT_EQ(read_browser_arguments({{"search", false}}, kDoctorSearch).doctor_search, std::nullopt);
  EXPECT_EQ(read_browser_arguments(Json::object(), kDoctorSearch).doctor_search, kDoctorKeyword);
}

// Each listed schema must be an object schema whose required names all appear under properties.
TEST(ToolCatalogTest, EverySchemaIsAnObjectSchemaWithItsRequiredProperties) {
  for (const ToolDefinition& tool : tool_definitions()) {
    SCOPED_TRACE(tool.name);
    for (const char* key : {"inputSchema", "outputSchema"}) {
      // Either schema may be missing from a listing, and is then skipped.
      if (!tool.listing.contains(key)) continue;
      const Json& schema = tool.listing[key];
      EXPECT_EQ(schema["type"], "object");
      for (const Json& name : schema.value("required", Json::array())) {
        EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << name;
      }
    }
    EXPECT_FALSE(tool.listing["description"].get<std::string>().empty());
    // Every tool other than lookups and table export drives a browser. Only those get
    // openWorldHint true, and only lookups get readOnlyHint.
    const bool browser = tool.kind != ToolKind::lookup && tool.kind != ToolKind::export_tables;
    EXPECT_EQ(tool.listing["annotations"]["openWorldHint"], browser);
    EXPECT_EQ(tool.listing["annotations"]["readOnlyHint"], tool.kind == ToolKind::lookup);
  }
}

TEST(LookupToolsTest, AnswersDataOrTheCommandsMessage) {
  const Json listed = run_lookup("seller_sprite_scenarios", Json::object());
  EXPECT_EQ(listed["isError"], false);
  ASSERT_FALSE(listed["structuredContent"]["scenarios"].empty());
  // The first listed scenario is reused for the bad-site case so that only the site can fail.
  const std::string scenario = listed["structuredContent"]["scenarios"][0]["scenario_id"];
  // An unknown scenario, a bad site and a missing skills folder all come back as error results
  // rather than exceptions.
  const Json unknown = run_lookup("seller_sprite_scenario_payload", {{"scenario_id", "no-such"}});
  EXPECT_EQ(unknown["isError"], true);
  EXPECT_NE(unknown["content"][0]["text"].get<std::string>().find("未知卖家精灵场景"), std::string::npos);
  const Json built = run_lookup("seller_sprite_scenario_payload",
                                {{"scenario_id", "keyword-miner"}, {"params", {{"keyword", "yoga mat"}}}});
  EXPECT_EQ(built["isError"], false) << built.dump();
  EXPECT_EQ(built["structuredContent"]["endpoint"], "/v3/api/keyword-miner");
  EXPECT_NE(built["content"][0]["text"].get<std::string>().find("/v3/api/keyword-miner"), std::string::npos);
  const Json bad_site = run_lookup("seller_sprite_scenario_payload", {{"scenario_id", scenario}, {"site", "xx"}});
  EXPECT_EQ(bad_site["isError"], true);
  const Json no_skills = run_lookup("rufus_questions", {{"skills_dir", "/nonexistent/skills"}});
  EXPECT_EQ(no_skills["isError"], true);
}

// Two rows of two tabs each, so the trend walk has a known size.
ProgressStep trend_step(ProgressStage stage, int row, int tab = 0) {
  return {.stage = stage, .row = row, .row_count = 2, .tab = tab, .tab_count = 2};
}

TEST(ProgressCountTest, RisesWithEveryStepAndTotalsTheTrendWalk) {
  ProgressCount count;
  const std::vector<ProgressStep> steps = {
      {.stage = ProgressStage::starting_browser}, {.stage = ProgressStage::opening_page},
      trend_step(ProgressStage::trend_row, 1),    trend_step(ProgressStage::trend_tab, 1, 1),
      trend_step(ProgressStage::trend_tab, 1, 2), trend_step(ProgressStage::trend_row, 2),
      trend_step(ProgressStage::trend_tab, 2, 1), trend_step(ProgressStage::trend_tab, 2, 2),
      {.stage = ProgressStage::closing_browser},
  };
  // Progress must rise with every step, and stay below the total whenever one is given.
  double last = 0;
  std::vector<bool> totals;
  for (const ProgressStep& step : steps) {
    const ProgressCount::Mark mark = count.next(step);
    EXPECT_GT(mark.progress, last);
    if (mark.total) {
      EXPECT_LT(mark.progress, *mark.total);
    }
    last = mark.progress;
    totals.push_back(mark.total.has_value());
  }
  // A total is known only while the trend rows and tabs are walked, not for browser start, page
  // opening or closing.
  EXPECT_EQ(totals, (std::vector<bool>{false, false, true, true, true, true, true, true, false}));
}

// count records, each with a text field_bytes long, under one section, so the size of the rows can
// be set.
Json result_with_records(std::size_t count, std::size_t field_bytes) {
  Json records = Json::array();
  for (std::size_t i = 0; i < count; ++i) records.push_back({{"n", i}, {"text", std::string(field_bytes, 'x')}});
  return Json{{"keyword_mining", {{"data", {{"items", records}, {"total", count}}}}},
              {"missing_sections", Json::array()},
              {"files", {{"result", "r.json"}}}};
}

TEST(CollectionResultTest, ShowsFirstRowsAndSaysWhenCapped) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t field_bytes;
    std::size_t rows_shown;
    bool capped;
  };
  // Twelve small records are capped at kRowsPerList rows. Twelve 40000-byte rows are expected to
  // leave room for just one, and a single 100000-byte row for none, each capped by size.
  const std::vector<Case> cases = {
      {"few records", 3, 10, 3, false},
      {"more than the rows shown", 12, 10, kRowsPerList, true},
      {"rows too big for the whole", 12, 40000, 1, true},
      {"one row too big", 1, 100000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = result_with_records(c.records, c.field_bytes);
    const Json content = collection_content(
        {.command = "collect", .status = app::OutcomeStatus::completed, .result = &result, .run_dir = "/r"});
    ASSERT_EQ(content["sections"].size(), 1u);
    EXPECT_EQ(content["sections"][0]["section"], "keyword_mining");
    EXPECT_EQ(content["sections"][0]["records"], c.records);
    EXPECT_EQ(content["sections"][0]["first_rows"].size(), c.rows_shown);
    EXPECT_EQ(content["capped"], c.capped);
    // The whole content, not only the rows, stays within kMaxStructuredBytes plus 4096 bytes of
    // slack.
    EXPECT_LE(content.dump().size(), kMaxStructuredBytes + 4096);
  }
}

// A blocked run's summary names the login command and running with headless false.
TEST(CollectionResultTest, BlockedSaysWhatToDo) {
  const Json result{{"logged_in", false}, {"errors", {{{"code", "login_required"}, {"message", "未登录"}}}}};
  const Json content = collection_content(
      {.command = "collect", .status = app::OutcomeStatus::blocked, .result = &result, .run_dir = "/r"});
  EXPECT_EQ(content["status"], "blocked");
  EXPECT_EQ(content["logged_in"], false);
  const std::string summary = content["summary"];
  EXPECT_NE(summary.find("ravik seller-sprite login"), std::string::npos);
  EXPECT_NE(summary.find("headless: false"), std::string::npos);
}

TEST(RunFilesTest, ServesOnlyFilesOfItsRuns) {
  const test_support::TempDir root;
  // A run name with a non-ASCII letter and a space checks that file_uri and path_of_file_uri
  // handle such names.
  const fs::path run = root.path() / "运行 1";
  const fs::path other = root.path() / "other";
  fs::create_directories(run / "failure");
  fs::create_directories(other);
  std::ofstream(run / "result.json") << R"({"ok":true})";
  // Built with an explicit length of 6 so the NUL byte stays; this binary file is served as a blob
  // rather than as text.
  std::ofstream(run / "failure" / "page.png") << std::string("\x89PNG\0\1", 6);
  std::ofstream(run / ".lock") << "";
  std::ofstream(other / "secret.txt") << "secret";
  // A link inside the run that points outside it must not be served.
  fs::create_symlink(other / "secret.txt", run / "link.txt");
  RunFiles files;
  files.add_run(run);

  // A JSON file is served as text with its MIME type.
  const Json read = files.read(file_uri(run / "result.json"));
  EXPECT_EQ(read["contents"][0]["text"], R"({"ok":true})");
  EXPECT_EQ(read["contents"][0]["mimeType"], "application/json");
  EXPECT_EQ(files.read(file_uri(run / "failure" / "page.png"))["contents"][0]["blob"], "iVBORwAB");
  EXPECT_EQ(path_of_file_uri(file_uri(run / "result.json")), run / "result.json");

  // Refused: a file of no run, the outward link, a dot file, a .. step out of the run, the run
  // folder itself, a URI with a host, another scheme, an encoded NUL and a broken percent escape.
  const std::vector<std::string> refused = {
      file_uri(other / "secret.txt"),
      file_uri(run / "link.txt"),
      file_uri(run / ".lock"),
      file_uri(run) + "/../other/secret.txt",
      file_uri(run),
      "file://host/etc/passwd",
      "https://example.com/result.json",
      file_uri(run) + "/result.json%00",
      file_uri(run) + "%2",
  };
  for (const std::string& uri : refused) {
    SCOPED_TRACE(uri);
    EXPECT_THROW(files.read(uri), ResourceNotFound);
  }
  // The listing shows only served files, named from the run folder's name, and leaves out the dot
  // file and the link.
  const Json listed = files.list();
  std::vector<std::string> names;
  for (const Json& resource : listed["resources"]) names.push_back(resource["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"运行 1/failure/page.png", "运行 1/result.json"}));
}

// Export writes only for runs registered in files, and only into the run's own export folder.
TEST(ExportToolTest, ExportsOnlyRunsOfTheServerIntoTheirExportFolder) {
  const test_support::TempDir root;
  const fs::path run = root.path() / "run";
  const fs::path stranger = root.path() / "stranger";
  fs::create_directories(run);
  fs::create_directories(stranger);
  std::ofstream(run / "result.json") << result_with_records(3, 4).dump();
  std::ofstream(stranger / "result.json") << result_with_records(3, 4).dump();
  RunFiles files;
  files.add_run(run);

  // Both formats go through the same checks and give one table of the three records.
  for (const char* format : {"csv", "xlsx"}) {
    SCOPED_TRACE(format);
    const Json answer = run_export_tool({{"run_dir", run.string()}, {"format", format}}, files);
    ASSERT_EQ(answer["isError"], false) << answer.dump();
    const Json& content = answer["structuredContent"];
    EXPECT_EQ(content["status"], "completed");
    ASSERT_EQ(content["tables"].size(), 1u);
    EXPECT_EQ(content["tables"][0]["rows"], 3);
    for (const Json& file : content["files"]) {
      EXPECT_TRUE(fs::is_regular_file(file.get<std::string>()));
      // Files land in export under the canonical run path and become readable through files, so an
      // export joins its run's served files.
      EXPECT_EQ(fs::path(file.get<std::string>()).parent_path(), fs::canonical(run) / "export");
      EXPECT_NO_THROW(files.read(file_uri(file.get<std::string>())));
    }
  }
  // A folder of no run is refused even when reached by a .. path from a real run; an unknown
  // format or argument is named in the message.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"run_dir", stranger.string()}}, "不是本服务器做过的运行目录"},
      {{{"run_dir", (run / ".." / "stranger").string()}}, "不是本服务器做过的运行目录"},
      {{{"run_dir", run.string()}, {"format", "pdf"}}, "参数 format"},
      {{{"run_dir", run.string()}, {"out", "/tmp/x"}}, "未知参数 out"},
  };
  for (const auto& [arguments, message] : refused) {
    SCOPED_TRACE(arguments.dump());
    const Json answer = run_export_tool(arguments, files);
    EXPECT_EQ(answer["isError"], true);
    EXPECT_NE(answer["content"][0]["text"].get<std::string>().find(message), std::string::npos) << answer.dump();
  }
  // The refused exports wrote nothing beside the stranger run.
  EXPECT_FALSE(fs::exists(stranger / "export"));
}

}  // namespace
}  // namespace ravik::mcp
