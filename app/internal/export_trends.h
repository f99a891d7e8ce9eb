// The trend series of a result, for the exporter. The collector keeps the
// JSON responses of each trend tab it opened in a file of its own and names
// the files in the result:
//
//   "trend_details": [{"keyword": "yoga mat",
//                      "tabs": [{"tab": "搜索趋势", "section": "trend_01_yoga_mat_search",
//                                "response_count": 2,
//                                "response_path": "RUN_DIR/trend_01_yoga_mat_search/responses.json"}]}]
//
//   responses.json: {"keyword": ..., "tab": ..., "responses": [{"url": ..., "status": 200, "payload": {...}}]}
//
// Each response's payload becomes an export source of its own, so that its
// lists of records give tables by the same rule as a result's sections.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/export_tables.h"

namespace ravik::app {

// The result entry that names the trend files, and the entry that each
// response's payload is exported under.
inline constexpr std::string_view kTrendEntry = "trend_details";

// Takes the trend_details entry out of `source.result` and answers one
// source per response in the files it names: led by `source`'s cells and
// "trend.keyword" and "trend.tab" (the row's keyword and the tab's label as
// recorded), holding {"trend_details": <the response's payload>}. A response
// equal to an earlier one of the same file (the site fetched the tab again)
// counts once. Only files inside `run_root` (canonical) are read: a
// recorded path that is not, is looked for there by its end, as the run
// directory may have been moved since the collection. A file
// that is missing, points outside, cannot be read or holds no list of
// responses, and an entry that does not say which file, is passed over with
// a line in `notices`; `origin` says where the result is ("result.json").
std::vector<ExportSource> take_trend_sources(ExportSource& source, const std::filesystem::path& run_root,
                                             const std::string& origin, std::vector<std::string>& notices);

}  // namespace ravik::app
