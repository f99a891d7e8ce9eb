/*
 * Carries out an export: export_run calls export_into, which picks the format from the request or
 * from out's extension, reads the run's results and finds their tables. It lists each table's name
 * and row count, then write_xlsx or write_csv chooses the target, makes its parent directories and
 * fills in each table's file and sheet. Whatever export_into throws is caught by export_run and
 * kept as the outcome's failure, together with the notices, skipped parts and tables recorded by
 * then. Without a failure the status is partial exactly when notices exist.
 */
#include "app/export_run.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/internal/export_csv.h"
#include "app/internal/export_sources.h"
#include "app/internal/export_tables.h"
#include "app/internal/export_xlsx.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

bool is_existing_directory(const fs::path& path) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path count as no directory instead of
  // throwing.
  return fs::is_directory(path, error);
}

// The extension of `path` in ASCII lower case (".xlsx"), or the empty text.
std::string lower_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Creates `dir` with its parents unless it is a directory already.
void make_directory(const fs::path& dir) {
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    throw std::runtime_error("导出位置 " + dir.string() + " 已存在且不是目录");
  }
  fs::create_directories(dir, error);
  if (error) throw std::runtime_error("无法创建导出目录 " + dir.string() + "：" + error.message());
}

// "<run directory's name>.xlsx"; "export.xlsx" for the root directory.
std::string workbook_name(const fs::path& run_dir) {
  fs::path dir = fs::absolute(run_dir).lexically_normal();
  // A trailing separator leaves an empty filename after normalizing, so the parent supplies the
  // name: "/runs/batch/" gives batch.xlsx.
  if (!dir.has_filename()) dir = dir.parent_path();
  const std::string name = dir.filename().string();
  return (name.empty() ? "export" : name) + ".xlsx";
}

void write_csv(const std::vector<Table>& tables, const ExportRequest& request, std::vector<ExportedTable>& exported) {
  std::vector<fs::path> files;
  // A path ending in .csv that is an existing directory still gets one file per table inside it.
  if (lower_extension(request.out) == ".csv" && !is_existing_directory(request.out)) {
    if (request.out.has_parent_path()) make_directory(request.out.parent_path());
    files = write_csv_as(tables, request.out);
  } else {
    const fs::path dir = request.out.empty() ? request.run_dir / "export" : request.out;
    make_directory(dir);
    files = write_csv_files(tables, dir, "");
  }
  // exported was built from the same tables in the same order, so files[i] belongs to tables[i].
  for (std::size_t i = 0; i < files.size(); ++i) exported[i].file = files[i];
}

void write_xlsx(const std::vector<Table>& tables, const ExportRequest& request, std::vector<ExportedTable>& exported) {
  fs::path file = request.out.empty() ? request.run_dir / "export" / workbook_name(request.run_dir) : request.out;
  // A directory named like a workbook stands where the workbook goes; any
  // other is where it goes.
  if (lower_extension(file) != ".xlsx" && is_existing_directory(file)) file /= workbook_name(request.run_dir);
  // Reached only by a directory whose own name ends in .xlsx, which the step above left in place.
  if (is_existing_directory(file))
    throw std::runtime_error("导出位置 " + file.string() + " 是目录，xlsx 格式需要文件路径");
  if (file.has_parent_path()) make_directory(file.parent_path());
  const std::vector<std::string> sheets = write_workbook(tables, file);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    exported[i].file = file;
    exported[i].sheet = sheets[i];
  }
}

void export_into(const ExportRequest& request, ExportOutcome& outcome) {
  // For example out "report.json" without a format gives nullopt, and the request is refused
  // before anything is read.
  const std::optional<ExportFormat> format = request.format ? request.format : format_for_out(request.out);
  if (!format) {
    throw std::runtime_error("无法从输出位置 " + request.out.string() +
                             " 的扩展名判断导出格式（.xlsx 为 Excel 工作簿，" + ".csv 或目录为 CSV 文件），请指明格式");
  }
  RunResults results = read_run_results(request.run_dir);
  // Moved into outcome at once so they are still reported when a later step throws.
  outcome.notices = std::move(results.notices);
  outcome.result_count = results.result_count;
  FoundTables found = find_tables(std::move(results.sources));
  outcome.skipped = std::move(found.skipped);
  if (found.tables.empty()) {
    throw std::runtime_error("运行目录 " + request.run_dir.string() +
                             " 的结果中没有可导出的记录列表（data 下的对象列表）");
  }
  // Listed before writing: if writing throws, each file stays empty and files() returns nothing.
  for (const Table& table : found.tables) outcome.tables.push_back({.name = table.name, .rows = table.rows.size()});
  if (*format == ExportFormat::xlsx) {
    write_xlsx(found.tables, request, outcome.tables);
  } else {
    write_csv(found.tables, request, outcome.tables);
  }
}

}  // namespace

std::optional<ExportFormat> format_for_out(const fs::path& out) {
  const std::string extension = lower_extension(out);
  if (extension == ".xlsx") return ExportFormat::xlsx;
  if (extension.empty() || extension == ".csv" || is_existing_directory(out)) return ExportFormat::csv;
  return std::nullopt;
}

std::vector<fs::path> ExportOutcome::files() const {
  std::vector<fs::path> written;
  for (const ExportedTable& table : tables) {
    // Only neighbouring repeats are dropped, which suffices because all sheets of a workbook share
    // one file.
    if (!table.file.empty() && (written.empty() || written.back() != table.file)) written.push_back(table.file);
  }
  return written;
}

ExportOutcome export_run(const ExportRequest& request) {
  ExportOutcome outcome;
  try {
    export_into(request, outcome);
  } catch (...) {
    outcome.failure = std::current_exception();
    outcome.status = OutcomeStatus::failed;
    return outcome;
  }
  outcome.status = outcome.notices.empty() ? OutcomeStatus::completed : OutcomeStatus::partial;
  return outcome;
}

}  // namespace ravik::app
