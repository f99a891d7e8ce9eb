// The overview that a terminal shows in place of a collector result's JSON:
// the sections with their counts and first rows, the trend rows and tabs,
// the other entries, the run's places, and lines cut to the width with
// Chinese text counted two columns a character.
#include "cli/terminal/result_overview.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

// A collect's result as the stand-in site gives it, cut down: two sections,
// two trend rows on two tabs, and the status entries.
Json collected_result() {
  return Json::parse(R"({
    "frequency": {"code": "OK", "data": {"phraseCount": 1, "total": 4, "items": [
      {"keyword": "yoga", "frequency": 4, "ratio": 1.0},
      {"keyword": "mat", "frequency": 4, "ratio": 1.0},
      {"keyword": "thick", "frequency": 1, "ratio": 0.25},
      {"keyword": "瑜伽垫", "frequency": 1, "ratio": 0.25}]}},
    "keyword_mining": {"code": "OK", "data": {"total": 2, "items": [
      {"rank": 1, "keyword": "yoga mat", "searches": 120000, "purchaseRate": 1.5, "products": 900, "bid": 0.75},
      {"rank": 2, "keyword": "瑜伽垫 加厚", "searches": 800, "purchaseRate": 12.25, "products": 30, "bid": 1.2}]}},
    "trend_details": [
      {"keyword": "yoga mat", "tabs": [{"tab": "搜索趋势"}, {"tab": "ABA集中度"}]},
      {"keyword": "瑜伽垫 加厚", "tabs": [{"tab": "搜索趋势"}, {"tab": "ABA集中度"}]}],
    "files": {"collect_html": "/runs/r1/collect/page.html"},
    "captcha_required": false,
    "missing_sections": [],
    "errors": []
  })");
}

const RunPlaces kCollectPlaces{.run_dir = "/runs/r1", .result_file = "/runs/r1/result.json"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ResultOverview, ShowsEachSectionsCountAndFirstRowsThenTheTrendsAndTheRunsPlaces) {
  EXPECT_EQ(result_overview(collected_result(), kCollectPlaces, 80),
            "词频（frequency）：4 条\n"
            "  keyword  frequency  ratio\n"
            "  yoga     4          1\n"
            "  mat      4          1\n"
            "  thick    1          0.25\n"
            "  ……另 1 条\n"
            "关键词挖掘（keyword_mining）：2 条\n"
            "  rank  keyword      searches  purchaseRate  products\n"
            "  1     yoga mat     120000    1.5           900\n"
            "  2     瑜伽垫 加厚  800       12.25         30\n"
            "趋势详情：2 行 × 2 个标签\n"
            "  行：yoga mat、瑜伽垫 加厚\n"
            "  标签：搜索趋势、ABA集中度\n"
            "结果文件：/runs/r1/result.json\n"
            "导出表格：ravik seller-sprite export /runs/r1\n");
}

// Lines are cut at their end to the width, never inside a wide character;
// the paths to copy stay whole.
TEST(ResultOverview, CutsLinesToTheTerminalsWidthCountingChineseAsTwoColumns) {
  struct Case {
    std::size_t columns;
    std::string header_row;  // of the keyword list
    std::string chinese_row;
  };
  const std::vector<Case> cases = {
      {53, "  rank  keyword      searches  purchaseRate  products", "  2     瑜伽垫 加厚  800       12.25         30"},
      {30, "  rank  keyword      searches…", "  2     瑜伽垫 加厚  800…"},
      {14, "  rank  keywo…", "  2     瑜伽…"},
      {13, "  rank  keyw…", "  2     瑜伽…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string overview = result_overview(collected_result(), kCollectPlaces, c.columns);
    const std::vector<std::string> lines = lines_of(overview);
    for (const std::string& line : lines) {
      if (line.starts_with("结果文件：") || line.starts_with("导出表格：")) continue;
      EXPECT_LE(display_width(line), c.columns) << line;
    }
    EXPECT_NE(overview.find("\n" + c.header_row + "\n"), std::string::npos) << overview;
    EXPECT_NE(overview.find("\n" + c.chinese_row + "\n"), std::string::npos) << overview;
    EXPECT_NE(overview.find("\n结果文件：/runs/r1/result.json\n"), std::string::npos) << overview;
  }
}

// Sections without data, a section without a record list, entries that
// are not sections; text that would break the line or move the cursor is
// shown as spaces. Without records there is nothing to export.
TEST(ResultOverview, ShowsSectionsWithoutRecordsAndPlainEntriesOnOneLineEach) {
  const Json result = Json::parse(R"({
    "profile_dir": "/home/me/.config/ravik/profile",
    "logged_in": false,
    "keyword_reverse": null,
    "reverse_stats": {"data": {"asin": "B0TEST0001", "keywordCount": 12, "nested": {"a": 1}, "searches": 5000}},
    "reverse_monthly": {"data": {"items": []}},
    "frequency": {"code": "OK"},
    "note": "line one\nline\u001b[31m two\u009b",
    "files": {},
    "captcha_required": true,
    "missing_sections": ["keyword_reverse"],
    "errors": [{"message": "页面出现验证码"}]
  })");
  EXPECT_EQ(result_overview(result, {.run_dir = "/runs/r2", .result_file = "/runs/r2/result.json"}, 80),
            "profile_dir：/home/me/.config/ravik/profile\n"
            "关键词反查（keyword_reverse）：无数据\n"
            "反查统计（reverse_stats）：asin B0TEST0001 · keywordCount 12 · searches 5000\n"
            "月度搜索量（reverse_monthly）：0 条\n"
            "词频（frequency）：没有记录列表\n"
            "note：line one line [31m two \n"
            "结果文件：/runs/r2/result.json\n");
  EXPECT_EQ(result_overview(Json::object(), {}, 80), "") << "login: no run directory, nothing kept";
}

}  // namespace
}  // namespace ravik::cli
