/*
 * Writes and reads the batch results file. result_line and failure_line build one JSON line per
 * finished item, and ResultsLog appends each line in a single write, then fdatasync. read_results
 * parses the file back line by line: valid lines become ResultsEntry values, and every other
 * non-blank line becomes a notice. line_problem validates each parsed line and fills its entry,
 * using incompletion_reason for the reason text. latest_entries and its two helpers keep the last
 * entry per item index, and require_entries_of_jobs checks every entry against the job list.
 * ResultsLog's constructor trims a torn last line, so appends always begin on a fresh line.
 */
#include "app/batch_results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/collection_status.h"
#include "app/text_checks.h"
#include "ravik/error.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail_on(const fs::path& file, const char* what) {
  // The message joins `what`, the path and strerror(errno), so callers must set errno first, as
  // fail_closing does after close.
  throw std::runtime_error(std::string(what) + " " + file.string() + "：" + std::strerror(errno));
}

Json line_head(std::size_t index, const Json& item, std::string_view status) {
  return Json{{"index", index}, {"item", item}, {"status", status}};
}

// Seconds rounded to tenths of a millisecond, enough for people and sums.
double rounded_seconds(double seconds) {
  // The cast truncates, so adding 0.5 rounds half up: 41.73456 gives 417345.6 + 0.5 = 417346.1,
  // truncated to 417346, which is 41.7346.
  return static_cast<double>(static_cast<long long>(seconds * 10000 + 0.5)) / 10000;
}

// line_problem accepts only these four statuses; a line with any other status is skipped with a
// notice.
constexpr std::string_view kStatuses[] = {kCompleted, kIncomplete, kBlocked, kFailed};

// The first line of the text "message" of `record`, or nothing.
std::optional<std::string> record_message(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto message = record.find("message");
  if (message == record.end() || !message->is_string()) return std::nullopt;
  const std::string& text = message->get_ref<const std::string&>();
  // With no newline, find returns npos and substr keeps the whole text; "timeout\ndetail" gives
  // "timeout".
  return text.substr(0, text.find('\n'));
}

// ResultsEntry::reason of `line`, whose `entry` is filled but for it: a
// failed line's "error", else its result's "errors", joined by "；".
std::string incompletion_reason(const Json& line, const ResultsEntry& entry) {
  // A completed entry has no reason, even when its result lists errors.
  if (entry.status == kCompleted) return "";
  std::string reason;
  const auto add = [&reason](const Json& record) {
    const std::optional<std::string> message = record_message(record);
    if (!message || message->empty()) return;
    // Empty messages are dropped, so "timeout", "" and "login" join to "timeout；login".
    reason += (reason.empty() ? "" : "；") + *message;
  };
  if (entry.status == kFailed) {
    add(line.value("error", Json()));
  } else if (const Json errors = entry.result->value("errors", Json()); errors.is_array()) {
    for (const Json& record : errors) add(record);
  }
  return reason;
}

// What is wrong with `line` as a line of the results, or the empty text;
// fills `entry` when nothing is.
std::string line_problem(const Json& line, ResultsEntry& entry) {
  if (!line.is_object()) return "不是 JSON 对象";
  const auto index = line.find("index");
  // is_number_unsigned rejects negative and fractional numbers; zero is rejected because item
  // numbers start at 1.
  if (index == line.end() || !index->is_number_unsigned() || index->get<std::size_t>() == 0) {
    return "index 须为正整数，收到 " + (index == line.end() ? std::string("（无）") : index->dump());
  }
  const auto item = line.find("item");
  // Keyword is tried before asin and the loop stops once subject is set, so an item with both uses
  // its keyword; an empty keyword falls through to asin.
  for (const char* field : {"keyword", "asin"}) {
    if (!entry.subject.empty() || item == line.end() || !item->is_object()) break;
    const auto named = item->find(field);
    if (named != item->end() && named->is_string()) entry.subject = named->get<std::string>();
  }
  if (entry.subject.empty()) {
    return "item 须为含文本 keyword 或 asin 的对象，收到 " +
           (item == line.end() ? std::string("（无）") : item->dump());
  }
  const auto status = line.find("status");
  const bool known_status =
      status != line.end() && status->is_string() &&
      std::find(std::begin(kStatuses), std::end(kStatuses), status->get<std::string>()) != std::end(kStatuses);
  if (!known_status) {
    return "status 须为 completed、incomplete、blocked、failed 之一，收到 " +
           (status == line.end() ? std::string("（无）") : status->dump());
  }
  const auto result = line.find("result");
  if (result != line.end() && !result->is_object()) return "result 须为 JSON 对象，收到 " + result->dump();
  // Status is stored before the result check because that check's message reads it.
  entry.status = status->get<std::string>();
  if (result == line.end() && entry.status != kFailed) return "status 为 " + entry.status + " 却没有 result";
  entry.index = index->get<std::size_t>();
  entry.item = *item;
  if (result != line.end()) entry.result = *result;
  // Runs last, since incompletion_reason reads entry.status and entry.result.
  entry.reason = incompletion_reason(line, entry);
  return "";
}

}  // namespace

std::string_view status_of_result(const Json& result) {
  switch (collection_status(result)) {
    case OutcomeStatus::blocked: return kBlocked;
    case OutcomeStatus::partial: return kIncomplete;
    default: return kCompleted;
  }
}

Json result_line(std::size_t index, const Json& item, const Json& result, double duration_s) {
  Json line = line_head(index, item, status_of_result(result));
  line["result"] = result;
  line["duration_s"] = rounded_seconds(duration_s);
  return line;
}

Json failure_line(std::size_t index, const Json& item, std::exception_ptr failure, double duration_s) {
  Json line = line_head(index, item, kFailed);
  std::vector<std::string> messages = failure_messages(failure);
  Json causes = Json::array();
  for (std::size_t i = 1; i < messages.size(); ++i) causes.push_back(messages[i]);
  line["error"] = Json{{"message", messages.empty() ? std::string() : messages.front()}, {"causes", std::move(causes)}};
  line["duration_s"] = rounded_seconds(duration_s);
  return line;
}

ResultsRecord read_results(const fs::path& file) {
  ResultsRecord record;
  if (!fs::exists(file)) return record;
  std::string text;
  try {
    text = ravik::shared::read_regular_file(file);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("无法读取批量结果 " + file.string()));
  }
  const std::string name = file.filename().string();
  std::size_t start = 0;
  // number counts every line, blank ones included, so notices match the file's own line numbers.
  for (std::size_t number = 1; start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    const bool terminated = end != std::string::npos;
    const std::string_view line_text =
        std::string_view(text).substr(start, terminated ? end - start : std::string::npos);
    // An unterminated last line moves start to the end, which ends the loop.
    start = terminated ? end + 1 : text.size();
    // Whitespace-only lines, "\r" included, are skipped without a notice.
    if (line_text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const auto pass_over = [&](const std::string& problem) {
      record.notices.push_back(name + " 第 " + std::to_string(number) + " 行" + problem + "，已跳过");
    };
    if (const std::string problem = utf8_problem(line_text); !problem.empty()) {
      pass_over("：" + problem);
      continue;
    }
    // Parsing without exceptions yields a discarded value on bad JSON; an unterminated bad line is
    // reported as a torn last line.
    const Json line = Json::parse(line_text, nullptr, /*allow_exceptions=*/false);
    if (line.is_discarded()) {
      pass_over(terminated ? "：不是有效的 JSON" : "（最后一行）不完整，可能是批量运行写到一半时被中断");
      continue;
    }
    // line_number is set first; line_problem fills the rest only when the line is valid.
    ResultsEntry entry{.line_number = number};
    if (const std::string problem = line_problem(line, entry); !problem.empty()) {
      pass_over("：" + problem);
      continue;
    }
    record.entries.push_back(std::move(entry));
  }
  return record;
}

std::map<std::size_t, const ResultsEntry*> latest_entries(const ResultsRecord& record) {
  std::map<std::size_t, const ResultsEntry*> latest;
  // Later entries overwrite earlier ones, so the last line of each index wins. The pointers refer
  // into record.entries, which must outlive the map and stay unchanged.
  for (const ResultsEntry& entry : record.entries) latest[entry.index] = &entry;
  return latest;
}

std::map<std::size_t, std::string> latest_statuses(const ResultsRecord& record) {
  std::map<std::size_t, std::string> statuses;
  // The temporary map holds pointers into `record`, which stays alive for the loop.
  for (const auto& [index, entry] : latest_entries(record)) statuses[index] = entry->status;
  return statuses;
}

std::map<std::size_t, std::string> latest_reasons(const ResultsRecord& record) {
  std::map<std::size_t, std::string> reasons;
  for (const auto& [index, entry] : latest_entries(record)) {
    if (!entry->reason.empty()) reasons[index] = entry->reason;
  }
  return reasons;
}

void require_entries_of_jobs(const ResultsRecord& record, const std::vector<BatchJob>& jobs,
                             const fs::path& results_file, const fs::path& jobs_file) {
  for (const ResultsEntry& entry : record.entries) {
    const std::string recorded = results_file.filename().string() + " 第 " + std::to_string(entry.line_number) +
                                 " 行记录的第 " + std::to_string(entry.index) + " 项（" + entry.subject + "）";
    std::string problem;
    // line_problem guarantees index >= 1, so after this check jobs[entry.index - 1] is in range.
    if (entry.index > jobs.size()) {
      problem = recorded + "在 " + jobs_file.filename().string() + " 中不存在";
    } else if (const BatchJob& job = jobs[entry.index - 1]; job_record(job) != entry.item) {
      problem = recorded + "与 " + jobs_file.filename().string() + " 中的第 " + std::to_string(entry.index) + " 项（" +
                job_subject(job) + "）不同";
    }
    if (!problem.empty()) {
      throw std::runtime_error(problem + "：任务列表在批量开始后被改动过，无法据此继续。请恢复 " + jobs_file.string() +
                               "，或用新的运行目录重新开始");
    }
  }
}

ResultsLog::ResultsLog(fs::path file) : file_(std::move(file)) {
  // O_APPEND sends every write to the current end of file.
  descriptor_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor_ < 0) fail_on(file_, "无法打开批量结果");
  const auto fail_closing = [this](const char* what) {
    // errno is saved because close may overwrite it before fail_on reads it.
    const int error = errno;
    ::close(descriptor_);
    errno = error;
    fail_on(file_, what);
  };
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) fail_closing("无法读取批量结果");
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    fail_closing("批量结果不是普通文件：");
  }
  // Cuts a torn last line back to the end of the last whole one.
  const off_t size = ::lseek(descriptor_, 0, SEEK_END);
  off_t keep = size;
  // The scan reads backwards in 64 KiB blocks for the last '\n'; keep ends just after it. For
  // "a\nbc", keep steps from 4 down to 2 and the file becomes "a\n". A file with no '\n' becomes
  // empty.
  char block[65536];
  bool found = false;
  while (keep > 0 && !found) {
    const off_t start = keep > static_cast<off_t>(sizeof block) ? keep - static_cast<off_t>(sizeof block) : 0;
    const ssize_t got = ::pread(descriptor_, block, static_cast<std::size_t>(keep - start), start);
    // A short or failed pread throws rather than scanning stale bytes.
    if (got != keep - start) fail_closing("无法读取批量结果");
    while (keep > start && !found) {
      found = block[keep - start - 1] == '\n';
      if (!found) --keep;
    }
  }
  // Nothing is cut when the file is empty or already ends in '\n'.
  if (keep != size && ::ftruncate(descriptor_, keep) != 0) fail_closing("无法修复批量结果");
}

// The descriptor has one owner, since copying is deleted.
ResultsLog::~ResultsLog() { ::close(descriptor_); }

void ResultsLog::append(const Json& line) {
  // The replace handler substitutes invalid UTF-8 in strings instead of throwing.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
  // The end offset is taken before writing, so a partial write can be cut back to it.
  const off_t end = ::lseek(descriptor_, 0, SEEK_END);
  const ssize_t written = ::write(descriptor_, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) {
    // A short write sets no errno, so ENOSPC is reported for it.
    const int error = written >= 0 ? ENOSPC : errno;
    // No torn line stays behind for the next item's line to be glued to.
    const bool cut_back = end >= 0 && ::ftruncate(descriptor_, end) == 0;
    errno = error;
    fail_on(file_, cut_back ? "无法写入批量结果" : "无法写入批量结果（末行不完整，继续运行时会修复）");
  }
  // The line is on disk before append returns, so a crash afterwards cannot lose it.
  if (::fdatasync(descriptor_) != 0) fail_on(file_, "无法写入批量结果");
}

}  // namespace ravik::app
