/*
 * Turns the text of a batch input into checked BatchJob items, and turns jobs back into job
 * records. lines_of splits the text and refuses lines that are not UTF-8. jobs_from_list then
 * makes one job per keyword or ASIN line, while jobs_from_json_lines hands each line to
 * job_of_record, which checks every field and puts subject, site and period in the form the site
 * takes. Every refusal goes through fail_at, with the 1-based line number counted over all lines,
 * blank ones included. job_record is the form jobs are compared and kept in: drop_repeated_jobs
 * matches jobs by its dumped text.
 */
#include "app/batch_jobs.h"

#include <algorithm>
#include <limits>
#include <map>

#include "app/text_checks.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::app {
namespace {

using seller_sprite_legacy::domain::SellerSpriteCollectOptions;
namespace unicode_text = seller_sprite_legacy::scraping::unicode_text;

// The UTF-8 byte-order mark; it is stripped only at the very start of the text, never from a later
// line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Upper bound for integer fields, held as int64 so it compares with the 64-bit JSON value;
// anything above it is refused, so the cast to int in integer_field cannot overflow.
constexpr std::int64_t kLargestJobNumber = std::numeric_limits<int>::max();

// Reports a problem of line `number` of `source`.
[[noreturn]] void fail_at(const std::string& source, std::size_t number, const std::string& problem) {
  // The message has the form "<source> 第 <n> 行：<problem>", e.g. "关键词文件 k 第 2 行：keyword 最长 200
  // 个字符，收到 201 个".
  throw BatchInputError(source + " 第 " + std::to_string(number) + " 行：" + problem);
}

// The lines of `text` without the byte-order mark and the line ends ("\r\n"
// too). Throws BatchInputError naming `source` and the first line that is
// not UTF-8 text: nothing of the file is used then.
std::vector<std::string_view> lines_of(std::string_view text, const std::string& source) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // find gives npos when no '\n' is left, and min clamps that to the size, so a last line
    // without a newline is taken whole: for "a\nb", end is 1 and then 1 again, giving "a" and "b".
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Only one '\r' is removed, which is what a "\r\n" line end leaves behind.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Every earlier line has already been pushed, so lines.size() + 1 is this line's 1-based
    // number; the first bad line stops the whole read.
    if (const std::string problem = utf8_problem(line); !problem.empty()) fail_at(source, lines.size() + 1, problem);
    lines.push_back(line);
    // end + 1 also skips the '\n'; when no newline was left, end equals the size and min keeps the
    // cut in range, emptying the text. A final "\n" therefore adds no empty last line.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Checks the keyword or the ASIN of `job`; an ASIN is put in the form the
// site takes (upper case).
void check_subject(BatchJob& job, const std::string& source, std::size_t number) {
  // The keyword is only checked; normalize_asin is given the ASIN itself, so on success the job
  // holds the rewritten form, e.g. a /dp/ link becomes just the ASIN.
  const std::string problem =
      job.kind == JobKind::keyword ? keyword_problem(job.options.keyword) : normalize_asin(job.options.asin);
  if (!problem.empty())
    fail_at(source, number, std::string(job.kind == JobKind::keyword ? "keyword" : "asin") + " " + problem);
}

// The text of field `name` of `record`; its type is checked, not its value.
std::string text_field(const Json& value, std::string_view name, const std::string& source, std::size_t number) {
  // dump shows the received value in JSON form, so a number reads 7 and a string keeps its quotes.
  if (!value.is_string()) fail_at(source, number, "字段 " + std::string(name) + " 须为文本，收到 " + value.dump());
  return value.get<std::string>();
}

// The whole number of field `name`, from `min` up to the largest int.
int integer_field(const Json& value, std::string_view name, std::int64_t min, const std::string& source,
                  std::size_t number) {
  // Rejects 1.5 and the string "2" before any range check is done.
  if (!value.is_number_integer())
    fail_at(source, number, "字段 " + std::string(name) + " 须为整数，收到 " + value.dump());
  // The range is checked on the dumped digits, so 99999999999 is reported as given. min lets
  // phrase_count start at 1 while trend_limit starts at 0.
  const std::string problem = integer_problem(value.dump(), min, kLargestJobNumber);
  if (!problem.empty()) fail_at(source, number, "字段 " + std::string(name) + " " + problem);
  return static_cast<int>(value.get<std::int64_t>());
}

// The checks run in a fixed order: object, unknown field, exactly one subject, then subject, site,
// period, phrase_count, trend_limit and trend_tabs. A line reports only its first problem.
BatchJob job_of_record(const Json& record, const SellerSpriteCollectOptions& defaults, const std::string& source,
                       std::size_t number) {
  if (!record.is_object()) fail_at(source, number, "须为一个 JSON 对象");
  for (const auto& [name, value] : record.items()) {
    if (std::find(std::begin(kJobFields), std::end(kJobFields), name) == std::end(kJobFields)) {
      std::string known;
      // Builds "keyword, asin, site, …" from kJobFields so the message lists every allowed field.
      for (std::string_view field : kJobFields) known += (known.empty() ? "" : ", ") + std::string(field);
      fail_at(source, number, "未知字段 " + name + "（可用字段：" + known + "）");
    }
  }
  // Equal when both or neither are present: {"site": "us"} has neither, and {"keyword": …, "asin":
  // …} has both.
  if (record.contains("keyword") == record.contains("asin"))
    fail_at(source, number, "须有 keyword 与 asin 中的恰好一个");
  // Options start as `defaults`; each field the record gives overwrites one of them.
  BatchJob job{.kind = record.contains("keyword") ? JobKind::keyword : JobKind::asin, .options = defaults};
  SellerSpriteCollectOptions& options = job.options;
  if (job.kind == JobKind::keyword) {
    options.keyword = text_field(record.at("keyword"), "keyword", source, number);
  } else {
    options.asin = text_field(record.at("asin"), "asin", source, number);
  }
  check_subject(job, source, number);
  if (record.contains("site")) options.site = text_field(record.at("site"), "site", source, number);
  // normalize_site also runs when the record has no site, so a default site is checked and
  // normalized the same way ("DE" is accepted).
  if (const std::string problem = normalize_site(options.site); !problem.empty()) {
    fail_at(source, number, "字段 site " + problem);
  }
  if (record.contains("period")) options.period = text_field(record.at("period"), "period", source, number);
  if (const std::string problem = normalize_period(options.period); !problem.empty()) {
    fail_at(source, number, "字段 period " + problem);
  }
  if (record.contains("phrase_count")) {
    options.frequency_phrase_count = integer_field(record.at("phrase_count"), "phrase_count", 1, source, number);
  }
  if (record.contains("trend_limit")) {
    options.trend_limit = integer_field(record.at("trend_limit"), "trend_limit", 0, source, number);
  }
  if (record.contains("trend_tabs"))
    options.trend_tabs = text_field(record.at("trend_tabs"), "trend_tabs", source, number);
  // trend_tabs, whether given or defaulted, is only checked here, never rewritten.
  if (const std::string problem = trend_tabs_problem(options.trend_tabs); !problem.empty()) {
    fail_at(source, number, "字段 trend_tabs " + problem);
  }
  return job;
}

// Called after every line has been checked, so a bad line is reported before "no items".
void require_items(const std::vector<BatchJob>& jobs, const std::string& source) {
  if (jobs.empty()) throw BatchInputError(source + " 中没有要采集的条目");
}

}  // namespace

std::vector<BatchJob> jobs_from_list(std::string_view text, JobKind kind, const SellerSpriteCollectOptions& defaults,
                                     const std::string& source) {
  std::vector<BatchJob> jobs;
  const std::vector<std::string_view> lines = lines_of(text, source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // '#' is tested after trimming, so an indented "  # note" is skipped as well.
    std::string subject = unicode_text::trim(lines[i]);
    if (subject.empty() || subject.starts_with('#')) continue;
    BatchJob job{.kind = kind, .options = defaults};
    (kind == JobKind::keyword ? job.options.keyword : job.options.asin) = std::move(subject);
    // i + 1 counts skipped blank and comment lines too, matching the numbering used by lines_of.
    check_subject(job, source, i + 1);
    jobs.push_back(std::move(job));
  }
  require_items(jobs, source);
  return jobs;
}

std::vector<BatchJob> jobs_from_json_lines(std::string_view text, const SellerSpriteCollectOptions& defaults,
                                           const std::string& source) {
  std::vector<BatchJob> jobs;
  const std::vector<std::string_view> lines = lines_of(text, source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only blank lines are skipped here; a "#" line is parsed and fails as JSON.
    if (unicode_text::trim(lines[i]).empty()) continue;
    // Parsed without exceptions: a syntax error gives a discarded value instead of throwing.
    const Json record = Json::parse(lines[i], nullptr, /*allow_exceptions=*/false);
    if (record.is_discarded()) fail_at(source, i + 1, "不是有效的 JSON");
    jobs.push_back(job_of_record(record, defaults, source, i + 1));
  }
  require_items(jobs, source);
  return jobs;
}

std::vector<std::string> drop_repeated_jobs(std::vector<BatchJob>& jobs, const std::string& source) {
  std::map<std::string, std::size_t> times_of_record;
  std::vector<BatchJob> kept;
  std::vector<std::string> repeated;  // the subjects seen again, in the order of their first time
  for (BatchJob& job : jobs) {
    // Jobs are the same when their records dump to the same text, so "mat" on another site, or
    // "Mat", stays a separate item; two ASINs that differ only in case are already equal, having
    // been upper-cased.
    const std::size_t times = ++times_of_record[job_record(job).dump()];
    // A job is moved out only on its first sighting, so the job_subject call below, reached only
    // on the second sighting, reads a job that has not been moved.
    if (times == 1) kept.push_back(std::move(job));
    // A subject is listed once, at its second sighting; a third sighting adds no further notice.
    if (times == 2) repeated.push_back(job_subject(job));
  }
  // The kept jobs keep their input order.
  jobs = std::move(kept);
  std::vector<std::string> notices;
  for (const std::string& subject : repeated) notices.push_back(source + " 中 " + subject + " 重复出现，只采集一次");
  return notices;
}

Json job_record(const BatchJob& job) {
  const SellerSpriteCollectOptions& options = job.options;
  Json record = Json::object();
  if (job.kind == JobKind::keyword) {
    record["keyword"] = options.keyword;
  } else {
    record["asin"] = options.asin;
  }
  record["site"] = options.site;
  record["period"] = options.period;
  // phrase_count is written only for keyword jobs, so an ASIN record has five fields.
  if (job.kind == JobKind::keyword) record["phrase_count"] = options.frequency_phrase_count;
  record["trend_limit"] = options.trend_limit;
  record["trend_tabs"] = options.trend_tabs;
  return record;
}

// The reference points into `job` and is valid only while that job lives.
const std::string& job_subject(const BatchJob& job) {
  return job.kind == JobKind::keyword ? job.options.keyword : job.options.asin;
}

}  // namespace ravik::app
