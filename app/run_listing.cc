#include "app/run_listing.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "app/batch_results.h"
#include "app/collection_status.h"
#include "app/internal/export_tables.h"
#include "app/run_layout.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// The result dictionary of result.json; nullopt when it cannot be read or
// is not a JSON object.
std::optional<Json> read_result(const fs::path& file) {
  try {
    Json result = Json::parse(shared::read_regular_file(file));
    if (result.is_object()) return result;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The rows of each table the export would make of `result`.
std::vector<std::pair<std::string, std::size_t>> records_per_table(Json result) {
  std::vector<ExportSource> sources;
  sources.push_back({.lead_cells = {}, .result = std::move(result)});
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Table& table : find_tables(std::move(sources)).tables) counts.emplace_back(table.name, table.rows.size());
  return counts;
}

// When `file` was last changed, as ISO 8601 UTC; empty when that cannot be
// found out.
std::string modified_at(const fs::path& file) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(file, error);
  if (error) return "";
  return iso_utc(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
}

// A batch's record pieced together from its results: its items by status.
std::optional<RunRecord> batch_record_from_results(const fs::path& results) {
  RunRecord record{.command = "batch", .status = ""};  // how it ended is not known
  try {
    for (const auto& [index, status] : latest_statuses(read_results(results))) ++record.counts[status];
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::size_t items = 0;
  for (const auto& [status, count] : record.counts) items += count;
  record.items = items;
  record.started_at = modified_at(results);
  return record;
}

// The run in `folder`, or nullopt when it holds neither a run record nor a
// result that can be read.
std::optional<ListedRun> listed_run(const fs::path& folder) {
  ListedRun run{.folder = folder, .record = {}};
  std::optional<RunRecord> record = read_run_record(folder);
  run.from_record = record.has_value();
  std::optional<Json> result = read_result(folder / run_layout::kResultFile);
  if (!record && result) {
    record = RunRecord{.command = "",
                       .started_at = modified_at(folder / run_layout::kResultFile),
                       .status = std::string(status_name(collection_status(*result)))};
  }
  if (!record && fs::exists(folder / run_layout::kResultsFile)) {
    record = batch_record_from_results(folder / run_layout::kResultsFile);
  }
  if (!record) return std::nullopt;
  run.record = std::move(*record);
  if (result) run.records = records_per_table(std::move(*result));
  return run;
}

}  // namespace

RunListing list_runs(const fs::path& runs_folder) {
  std::error_code error;
  if (!fs::is_directory(runs_folder, error)) {
    throw std::runtime_error("运行目录所在的文件夹 " + runs_folder.string() + " 不存在或不是目录");
  }
  RunListing listing;
  fs::directory_iterator entries(runs_folder, error);
  if (error) throw std::runtime_error("无法读取文件夹 " + runs_folder.string() + "：" + error.message());
  for (const fs::directory_entry& entry : entries) {
    std::error_code kind_error;
    if (!entry.is_directory(kind_error)) continue;
    std::optional<ListedRun> run = listed_run(entry.path());
    if (run) {
      listing.runs.push_back(std::move(*run));
    } else {
      ++listing.skipped;
    }
  }
  std::sort(listing.runs.begin(), listing.runs.end(), [](const ListedRun& left, const ListedRun& right) {
    if (left.record.started_at != right.record.started_at) return left.record.started_at > right.record.started_at;
    return left.folder.filename() > right.folder.filename();
  });
  return listing;
}

Json listed_run_json(const ListedRun& run) {
  Json json = record_json(run.record);
  if (run.record.command.empty()) json["command"] = nullptr;
  if (run.record.status.empty()) json["status"] = nullptr;
  if (run.record.version.empty()) json["version"] = nullptr;
  if (run.record.started_at.empty()) json["started_at"] = nullptr;
  json["records"] = Json::object();
  for (const auto& [table, count] : run.records) json["records"][table] = count;
  json["folder"] = run.folder.string();
  if (!run.from_record) json["recorded"] = false;
  return json;
}

}  // namespace ravik::app
