/*
 * Registers the `export` subcommand, turns its flags into one app::export_run call and reports the
 * outcome. Notices, per-table lines and skipped parts go to standard error. Standard output gets
 * only the written paths, one per line, so it can be piped. When export_run reports a failure, the
 * exception it carries is rethrown after the notices are flushed, which leaves the message and
 * exit status to the caller. Format is checked in two places: CLI11 accepts only csv or xlsx, and
 * the callback refuses an --out whose extension names no format when --format is absent.
 */
#include "cli/export/export_command.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/export_run.h"
#include "cli/terminal/exit_codes.h"
#include "cli/terminal/flag_checks.h"
#include "cli/terminal/standard_output.h"

namespace ravik::cli {
namespace {

// Shared through a shared_ptr between the option bindings and the stored action, so it outlives
// add_export_command.
struct ExportFlags {
  std::string run_dir;
  std::string format;  // empty: the one --out names, else csv
  std::string out;     // empty: under RUN_DIR/export
  bool verbose = false;
};

// An empty value means no --format was given, and nullopt lets export_run choose from --out. Every
// value other than xlsx maps to csv, so this relies on the one_of check having already refused
// other values.
std::optional<app::ExportFormat> requested_format(const std::string& format) {
  if (format.empty()) return std::nullopt;
  return format == "xlsx" ? app::ExportFormat::xlsx : app::ExportFormat::csv;
}

void report_skipped(const app::ExportOutcome& outcome) {
  for (const app::SkippedPart& part : outcome.skipped) {
    std::cerr << "已跳过 " << part.part << "：" << part.reason;
    if (outcome.result_count > 1) std::cerr << "（" << part.results << " 个结果）";
    std::cerr << '\n';
  }
}

int run_export(const ExportFlags& flags) {
  const app::ExportOutcome outcome =
      app::export_run({.run_dir = flags.run_dir, .format = requested_format(flags.format), .out = flags.out});
  for (const std::string& notice : outcome.notices) std::cerr << notice << '\n';
  // On failure standard output stays empty. Skipped parts are listed only when no table was made,
  // whatever --verbose says.
  if (outcome.failure) {
    // Nothing to export: what was looked at and passed over says why.
    if (outcome.tables.empty()) report_skipped(outcome);
    // Flushed before rethrowing so these lines come before whatever message the caller prints for
    // the exception.
    std::cerr << std::flush;
    std::rethrow_exception(outcome.failure);
  }
  for (const app::ExportedTable& table : outcome.tables) {
    std::cerr << "已导出 " << table.name << "：" << table.rows << " 行 → " << table.file.string();
    if (!table.sheet.empty()) std::cerr << "（工作表 " << table.sheet << "）";
    std::cerr << '\n';
  }
  // On success, skipped parts are reported only with --verbose.
  if (flags.verbose) report_skipped(outcome);
  std::cerr << std::flush;
  std::string listing;
  // Paths are listed after the standard-error report, in the order outcome.files() gives them.
  for (const std::filesystem::path& file : outcome.files()) listing += file.string() + '\n';
  write_standard_output(listing);
  return kExitCompleted;
}

}  // namespace

void add_export_command(CLI::App& seller_sprite, CommandAction& action) {
  auto flags = std::make_shared<ExportFlags>();
  CLI::App* command = seller_sprite.add_subcommand("export", "把运行结果中的记录列表导出为 CSV 文件或 Excel 工作簿");
  command->add_option("run_dir", flags->run_dir, "运行目录（含 result.json 或批量运行的 results.jsonl）")
      ->required()
      ->check(non_blank_text());
  command
      ->add_option("--format", flags->format,
                   "导出格式：csv（每个列表一个文件）或 xlsx（一个工作簿）；不给时按 --out 的扩展名，默认 csv")
      ->check(one_of({"csv", "xlsx"}));
  command->add_option("--out", flags->out,
                      "输出位置：.xlsx 文件为工作簿，.csv 文件或目录为 CSV（默认 RUN_DIR/export）；"
                      "xlsx 格式给已有目录时写入 <目录>/<运行目录名>.xlsx");
  command->add_flag("--verbose", flags->verbose, "也列出结果中没有记录列表而跳过的部分");
  command->callback([&action, flags] {
    // Checked in the callback, after parsing, so that both flags are known. With no --format, the
    // format must come from --out, and throwing CLI::ValidationError turns this into a usage error
    // (kExitUsage in the refusal test).
    if (flags->format.empty() && !app::format_for_out(flags->out)) {
      throw CLI::ValidationError("--out", "无法从 " + flags->out +
                                              " 的扩展名判断导出格式：用 .xlsx（工作簿）、.csv 或目录（CSV），"
                                              "或用 --format csv|xlsx 指明");
    }
    action = [flags] { return run_export(*flags); };
  });
}

}  // namespace ravik::cli
