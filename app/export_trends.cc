#include "app/internal/export_trends.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>

#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// The responses of one trend file, or why they are not read.
struct TrendResponses {
  Json responses;
  std::string problem;  // empty when read
};

// Where the file `recorded` names is in a run directory that was moved
// since it was collected: the shortest end of `recorded` (its last two
// components or more) that leads below `run_root` to a file inside it.
std::optional<fs::path> moved_location(const fs::path& recorded, const fs::path& run_root) {
  const fs::path relative = recorded.relative_path();
  const std::vector<fs::path> components(relative.begin(), relative.end());
  for (std::size_t count = 2; count <= components.size(); ++count) {
    fs::path candidate = run_root;
    for (auto part = components.end() - static_cast<std::ptrdiff_t>(count); part != components.end(); ++part) {
      candidate /= *part;
    }
    std::error_code error;
    fs::path file = fs::canonical(candidate, error);
    if (!error && shared::lies_inside(file, run_root)) return file;
  }
  return std::nullopt;
}

// The file `recorded` names, read only when it is, symlinks resolved, a
// file inside `run_root`; where it is not, its moved_location.
TrendResponses read_trend_file(const fs::path& recorded, const fs::path& run_root) {
  std::error_code error;
  fs::path file = fs::canonical(recorded, error);
  if (error || !shared::lies_inside(file, run_root)) {
    if (std::optional<fs::path> moved = moved_location(recorded, run_root)) {
      file = std::move(*moved);
      error.clear();
    }
  }
  if (error == std::errc::no_such_file_or_directory) return {.responses = {}, .problem = "不存在"};
  if (error) return {.responses = {}, .problem = "无法读取（" + error.message() + "）"};
  if (!shared::lies_inside(file, run_root)) return {.responses = {}, .problem = "在运行目录之外，未读取"};
  std::string text;
  try {
    text = shared::read_regular_file(file);
  } catch (const std::system_error& failure) {
    return {.responses = {}, .problem = "无法读取（" + failure.code().message() + "）"};
  }
  Json content = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (content.is_discarded()) return {.responses = {}, .problem = "不是有效的 JSON"};
  const auto responses = content.is_object() ? content.find("responses") : content.end();
  if (!content.is_object() || responses == content.end() || !responses->is_array()) {
    return {.responses = {}, .problem = "没有 responses 列表"};
  }
  return {.responses = std::move(*responses), .problem = {}};
}

bool is_text(const Json& object, const char* key) {
  const auto value = object.find(key);
  return value != object.end() && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// The path of a recorded response's address ("/v3/api/trends/search"), or
// the address as it stands when it has none; empty without an address.
std::string response_path(const Json& response) {
  if (!response.is_object() || !is_text(response, "url")) return {};
  const std::string& url = response["url"].get_ref<const std::string&>();
  const std::size_t scheme = url.find("://");
  const std::size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  if (path == std::string::npos) return url;
  return url.substr(path, url.find_first_of("?#", path) - path);
}

class TrendReader {
 public:
  TrendReader(const ExportSource& source, const fs::path& run_root, const std::string& origin,
              std::vector<std::string>& notices)
      : source_(source), run_root_(run_root), origin_(origin), notices_(notices) {}

  void read_rows(const Json& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const Json& details = rows[row];
      const std::string where = std::string(kTrendEntry) + "[" + std::to_string(row) + "]";
      if (!details.is_object() || !is_text(details, "keyword") || !details.contains("tabs") ||
          !details["tabs"].is_array()) {
        pass_over(where + " 不是含 keyword 和 tabs 的对象");
        continue;
      }
      const Json& tabs = details["tabs"];
      for (std::size_t tab = 0; tab < tabs.size(); ++tab) {
        if (!tabs[tab].is_object() || !is_text(tabs[tab], "tab") || !is_text(tabs[tab], "response_path")) {
          pass_over(where + ".tabs[" + std::to_string(tab) + "] 没有 tab 和 response_path");
          continue;
        }
        read_tab(details["keyword"], tabs[tab]);
      }
    }
  }

  void pass_over(const std::string& what) { notices_.push_back(origin_ + " 的 " + what + "，已跳过"); }

  std::vector<ExportSource> take_sources() { return std::move(sources_); }

 private:
  void read_tab(const Json& keyword, const Json& tab) {
    const std::string& path = tab["response_path"].get_ref<const std::string&>();
    TrendResponses read = read_trend_file(path, run_root_);
    if (!read.problem.empty()) {
      notices_.push_back("趋势文件 " + path + "（" + keyword.get<std::string>() + "，" + tab["tab"].get<std::string>() +
                         "）" + read.problem + "，已跳过");
      return;
    }
    std::vector<std::pair<std::string, Json>> lead_cells = source_.lead_cells;
    lead_cells.emplace_back("trend.keyword", keyword);
    lead_cells.emplace_back("trend.tab", tab["tab"]);
    const Json& responses = read.responses;
    for (auto response = responses.begin(); response != responses.end(); ++response) {
      if (std::find(responses.begin(), response, *response) != response) continue;
      // A tab's file also holds what the page fetched as the drawer opened,
      // whatever tab that was: the response's own address says which series
      // its rows are.
      std::vector<std::pair<std::string, Json>> cells = lead_cells;
      cells.emplace_back("trend.source", response_path(*response));
      Json payload = response->is_object() ? response->value("payload", Json()) : Json();
      sources_.push_back({std::move(cells), Json{{kTrendEntry, std::move(payload)}}});
    }
  }

  const ExportSource& source_;
  const fs::path& run_root_;
  const std::string& origin_;
  std::vector<std::string>& notices_;
  std::vector<ExportSource> sources_;
};

}  // namespace

std::vector<ExportSource> take_trend_sources(ExportSource& source, const fs::path& run_root, const std::string& origin,
                                             std::vector<std::string>& notices) {
  if (!source.result.is_object()) return {};
  const auto found = source.result.find(kTrendEntry);
  if (found == source.result.end()) return {};
  const Json rows = std::move(*found);
  source.result.erase(found);
  TrendReader reader(source, run_root, origin, notices);
  if (rows.is_array()) {
    reader.read_rows(rows);
  } else if (!rows.is_null()) {
    reader.pass_over(std::string(kTrendEntry) + " 不是列表");
  }
  return reader.take_sources();
}

}  // namespace ravik::app
