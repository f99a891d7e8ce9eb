/*
 * Turns a collector's JSON result into the few lines shown on standard error and maps an outcome
 * status to the command's exit code. summarize_result reads optional keys through entry_or_null,
 * so a missing key is simply skipped. It counts the run directory's files only when the result
 * carries "files" and a run directory was given.
 */
#include "cli/browser/result_summary.h"

#include <filesystem>
#include <system_error>

#include "app/collection_status.h"
#include "app/run_layout.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using app::OutcomeStatus;

// Returns a reference to a static null for an absent key, so callers can test its type without
// checking presence first, and the reference stays valid after the call.
const Json& entry_or_null(const Json& result, const char* key) {
  static const Json null_value;
  const auto found = result.find(key);
  return found == result.end() ? null_value : *found;
}

// The files in `run_dir` and the folders inside it, but for the lock file
// that keeps other commands out: what a look into the folder finds, the
// result file and a trace among them.
std::size_t count_run_files(const fs::path& run_dir) {
  std::size_t count = 0;
  std::error_code error;
  // An unreadable or missing run_dir stops the loop at once and yields 0. An error partway through
  // keeps the count reached so far.
  for (fs::recursive_directory_iterator entry(run_dir, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code unreadable;
    if (entry->is_regular_file(unreadable) && entry->path() != run_dir / app::run_layout::kLockFile) ++count;
  }
  return count;
}

}  // namespace

ExitCode exit_code_of(OutcomeStatus status) {
  switch (status) {
    case OutcomeStatus::completed: return kExitCompleted;
    case OutcomeStatus::partial: return kExitIncomplete;
    case OutcomeStatus::blocked: return kExitBlocked;
    case OutcomeStatus::failed:
    case OutcomeStatus::interrupted: return kExitError;
  }
  // Reached only for a value outside the enumerators listed above.
  return kExitError;
}

std::string summarize_result(const std::string& command, OutcomeStatus status, const Json& result,
                             const std::string& run_dir, bool headless) {
  // With command "collect", a true "logged_in" and no other keys, the result is "collect：" plus
  // the status label plus "，已登录" and a line end.
  std::string text = command + "：" + std::string(app::status_label(status));
  const Json& logged_in = entry_or_null(result, "logged_in");
  if (logged_in.is_boolean()) text += logged_in.get<bool>() ? "，已登录" : "，未登录";
  if (!is_empty_entry(result, "captcha_required")) text += "，页面出现验证码";
  text += '\n';
  if (result.contains("files") && !run_dir.empty()) {
    text += "  文件：" + std::to_string(count_run_files(run_dir)) + " 个，位于 " + run_dir + '\n';
  }
  if (app::has_missing_sections(result)) {
    const Json& missing = entry_or_null(result, "missing_sections");
    text += "  缺失数据：";
    // Entries are joined with ", " and no leading separator, so two entries give "a, b".
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + text_form(missing[i]);
    text += '\n';
  }
  const Json& errors = entry_or_null(result, "errors");
  if (errors.is_array()) {
    for (const Json& record : errors) text += "  " + text_form(entry_or_null(record, "message")) + '\n';
  }
  // This applies only when "logged_in" is a boolean and false; a missing or non-boolean entry adds
  // no hint.
  if (!headless && logged_in.is_boolean() && !logged_in.get<bool>()) {
    text +=
        "  请重新执行 ravik seller-sprite login，在打开的浏览器窗口中完成登录后，"
        "再回到终端按回车\n";
  }
  if (headless && status == OutcomeStatus::blocked) {
    text +=
        "  无窗口运行时无法在浏览器中完成登录或验证：请先执行 ravik seller-sprite login，"
        "或去掉 --headless 重新运行\n";
  }
  return text;
}

}  // namespace ravik::cli
