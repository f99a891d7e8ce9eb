/*
 * Lists the past runs under a runs folder. The folder comes from --runs-dir, or else from the user
 * config's runs_dir through runs_root. app::list_runs reads the folder, and the output is either a
 * padded table or a JSON array built from app::listed_run_json. Folders that list_runs skipped are
 * counted on standard error before anything goes to standard output.
 */
#include "cli/browser/runs_command.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/run_listing.h"
#include "cli/browser/browser_flags.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/json_output.h"
#include "cli/terminal/standard_output.h"
#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;

struct RunsFlags {
  std::string runs_dir;  // empty: ./runs, where collect and batch put their runs
  bool json = false;
};

// Must match the number of headers in table_text and of fields built by table_row.
constexpr std::size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

// "2026-12-13 11:06:03" of "2026-12-13T11:06:03Z".
std::string shown_time(std::string time) {
  // Every 'T' is replaced, not only the date separator; the shown time format has just one.
  std::replace(time.begin(), time.end(), 'T', ' ');
  if (time.ends_with('Z')) time.pop_back();
  return time;
}

// The records per table of a single run, or a batch's items by status.
std::string records_text(const app::ListedRun& run) {
  std::string text;
  const auto add = [&text](const std::string& name, std::size_t count) {
    text += (text.empty() ? "" : "，") + name + " " + std::to_string(count);
  };
  // A batch record has items, so it shows "3 项（completed 2，failed 1）", skipping statuses with a
  // zero count and dropping the brackets when all are zero. A single run shows "table count"
  // pairs, or "-" when there are none.
  if (run.record.items) {
    for (const auto& [status, count] : run.record.counts) {
      if (count > 0) add(status, count);
    }
    return std::to_string(*run.record.items) + " 项" + (text.empty() ? "" : "（" + text + "）");
  }
  for (const auto& [table, count] : run.records) add(table, count);
  return text.empty() ? "-" : text;
}

Row table_row(const app::ListedRun& run) {
  const app::RunRecord& record = run.record;
  // Empty fields become "?" or "-" so that no table column is ever blank.
  return {shown_time(record.started_at),
          record.command.empty() ? "?" : record.command,
          record.subject().empty() ? "-" : record.subject(),
          record.status.empty() ? "?" : record.status,
          records_text(run),
          run.folder.string()};
}

std::string table_text(const std::vector<app::ListedRun>& runs) {
  std::vector<Row> rows{{"开始时间（UTC）", "命令", "关键词/ASIN", "状态", "记录数", "目录"}};
  for (const app::ListedRun& run : runs) rows.push_back(table_row(run));
  std::array<std::size_t, kColumns> widths{};
  for (const Row& row : rows) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      // Widths are measured with display_width rather than byte length, so Chinese headers and
      // keywords line up in terminal columns.
      widths[column] = std::max(widths[column], display_width(row[column]));
    }
  }
  std::string text;
  for (const Row& row : rows) {
    for (std::size_t column = 0; column + 1 < kColumns; ++column) text += padded(row[column], widths[column]) + "  ";
    // The last column is left unpadded, so lines carry no trailing spaces.
    text += row.back() + '\n';
  }
  return text;
}

int run_runs(const RunsFlags& flags) {
  const fs::path folder =
      flags.runs_dir.empty() ? runs_root(app::read_user_config().runs_dir) : fs::path(flags.runs_dir);
  const app::RunListing listing = app::list_runs(folder);
  if (listing.skipped > 0) {
    std::cerr << "已跳过 " << listing.skipped << " 个既没有运行记录（run.json）也没有结果的目录\n" << std::flush;
  }
  // result_as_json decides between JSON and the table; the test below shows JSON even without
  // --json when standard output is not a terminal.
  if (!result_as_json(flags.json)) {
    write_standard_output(listing.runs.empty() ? "（" + folder.string() + " 中还没有运行）\n"
                                               : table_text(listing.runs));
    return kExitCompleted;
  }
  Json runs = Json::array();
  for (const app::ListedRun& run : listing.runs) runs.push_back(app::listed_run_json(run));
  print_json(runs);
  return kExitCompleted;
}

}  // namespace

void add_runs_command(CLI::App& seller_sprite, CommandAction& action) {
  // Flags are held by a shared_ptr that both lambdas capture, so they outlive this function. CLI11
  // fills them during parsing, and the callback only stores the action that reads them later.
  auto flags = std::make_shared<RunsFlags>();
  CLI::App* runs =
      seller_sprite.add_subcommand("runs", "列出以往的运行（最新的在前）：时间、命令、关键词、状态、记录数");
  runs->add_option("--runs-dir", flags->runs_dir,
                   "运行目录所在的文件夹（默认即不带 --run-dir 时的位置：config.toml 的 runs_dir，否则 ./runs）")
      ->check(non_blank_text());
  runs->add_flag("--json", flags->json, "输出 JSON 数组（标准输出不是终端时本来就是）");
  runs->callback([&action, flags] { action = [flags] { return run_runs(*flags); }; });
}

}  // namespace ravik::cli
