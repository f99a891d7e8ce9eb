#include "app/internal/export_sources.h"

#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/batch_results.h"
#include "app/internal/export_trends.h"
#include "app/run_layout.h"
#include "app/run_record.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

using run_layout::kResultFile;
using run_layout::kResultsFile;

// The item's fields that lead each row, in this order.
constexpr std::string_view kItemFields[] = {"keyword", "asin", "site"};

std::string read_text(const fs::path& file) {
  try {
    return shared::read_regular_file(file);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("无法读取 " + file.string()));
  }
}

// `text` as a JSON object; `what` names it in the error.
Json parse_object(std::string_view text, const std::string& what) {
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::parse_error&) {
    std::throw_with_nested(std::runtime_error(what + " 不是有效的 JSON"));
  }
  if (!value.is_object()) throw std::runtime_error(what + " 不是 JSON 对象");
  return value;
}

// The cells that lead the rows of an item's result: "item.keyword",
// "item.asin" and "item.site", those of them `item` has.
std::vector<std::pair<std::string, Json>> item_cells(const Json& item) {
  std::vector<std::pair<std::string, Json>> cells;
  for (const std::string_view field : kItemFields) {
    const auto value = item.find(field);
    if (value != item.end()) cells.emplace_back("item." + std::string(field), *value);
  }
  return cells;
}

// The cells of a single run whose run record names its keyword or ASIN:
// those of an item with that keyword or ASIN and site. None for a run
// without a record (made by an older version) or without either.
std::vector<std::pair<std::string, Json>> single_run_cells(const fs::path& run_dir) {
  const std::optional<RunRecord> record = read_run_record(run_dir);
  if (!record || (record->keyword.empty() && record->asin.empty())) return {};
  Json item = Json::object();
  if (!record->keyword.empty()) item["keyword"] = record->keyword;
  if (!record->asin.empty()) item["asin"] = record->asin;
  if (!record->site.empty()) item["site"] = record->site;
  return item_cells(item);
}

// "results.jsonl 第 N 行（yoga mat，failed）": where the entry is, its item's
// keyword or ASIN and its status.
std::string entry_label(const std::string& file_name, const ResultsEntry& entry) {
  return file_name + " 第 " + std::to_string(entry.line_number) + " 行（" + entry.subject + "，" + entry.status + "）";
}

// Adds the result `source` and then the sources of its trend responses.
void add_source(ExportSource source, const fs::path& run_root, const std::string& origin, RunResults& results) {
  std::vector<ExportSource> trends = take_trend_sources(source, run_root, origin, results.notices);
  results.sources.push_back(std::move(source));
  std::move(trends.begin(), trends.end(), std::back_inserter(results.sources));
  ++results.result_count;
}

// One source per item of the batch: its last line, when that has a result.
// A resumed batch appends a new line for an item it ran again; the earlier
// ones are passed over with a notice.
void read_batch(const fs::path& file, const fs::path& run_root, RunResults& results) {
  ResultsRecord record = read_results(file);
  results.notices = std::move(record.notices);
  const std::string name = file.filename().string();
  const std::map<std::size_t, const ResultsEntry*> latest = latest_entries(record);
  for (const ResultsEntry& entry : record.entries) {
    const ResultsEntry& last = *latest.at(entry.index);
    if (&last != &entry) {
      results.notices.push_back(entry_label(name, entry) + "已由同一项后来的结果（" + name + " 第 " +
                                std::to_string(last.line_number) + " 行）取代，已跳过");
    } else if (!entry.result) {
      results.notices.push_back(entry_label(name, entry) + "没有结果，已跳过");
    } else {
      add_source({item_cells(entry.item), *entry.result}, run_root, entry_label(name, entry), results);
    }
  }
}

bool exists(const fs::path& path, const fs::path& run_dir) {
  std::error_code error;
  const bool found = fs::exists(path, error);
  if (error) {
    throw std::runtime_error("无法读取运行目录 " + run_dir.string() + "：" + error.message());
  }
  return found;
}

// `run_dir` with every symlink resolved: the trend files must lie inside it.
fs::path resolved_run_dir(const fs::path& run_dir) {
  std::error_code error;
  fs::path root = fs::canonical(run_dir, error);
  if (error) throw std::runtime_error("无法读取运行目录 " + run_dir.string() + "：" + error.message());
  return root;
}

}  // namespace

RunResults read_run_results(const fs::path& run_dir) {
  if (!exists(run_dir, run_dir)) throw std::runtime_error("运行目录不存在：" + run_dir.string());
  if (!fs::is_directory(run_dir)) throw std::runtime_error(run_dir.string() + " 不是目录");
  const fs::path root = resolved_run_dir(run_dir);
  RunResults results;
  results.file = run_dir / kResultsFile;
  if (exists(results.file, run_dir)) {
    read_batch(results.file, root, results);
    return results;
  }
  results.file = run_dir / kResultFile;
  if (!exists(results.file, run_dir)) {
    throw std::runtime_error("运行目录 " + run_dir.string() + " 中没有 " + std::string(kResultFile) + " 或 " +
                             std::string(kResultsFile));
  }
  add_source({single_run_cells(run_dir), parse_object(read_text(results.file), results.file.string())}, root,
             std::string(kResultFile), results);
  return results;
}

}  // namespace ravik::app
