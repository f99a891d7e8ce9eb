/*
 * Turns a RunRecord to and from the JSON of run.json, and writes and reads that file in a run
 * directory. start_record fills in the subject, started_at and version when a run begins, and
 * finish_record stamps finished_at and status when it ends. write_run_record serializes through
 * record_json and writes the file whole. read_run_record parses and checks the file through
 * record_from_json and turns any failure into nullopt. The member-pointer tables let
 * record_from_json walk every text field by name, and let record_json walk the optional ones.
 */
#include "app/run_record.h"

#include <ctime>
#include <exception>
#include <span>
#include <stdexcept>
#include <utility>

#include "app/result_file.h"
#include "app/run_layout.h"
#include "ravik/shared/file_io.h"
#include "ravik/version.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// The record's text fields by their names in the file. The optional ones
// (keyword to period) are left out of the file when empty.
struct TextField {
  std::string_view name;
  std::string RunRecord::*member;
};
// Optional fields are written only when they are not empty. A record with keyword "yoga mat" and
// an empty asin and url writes just "keyword". On reading, any of these that is absent stays
// empty.
constexpr TextField kOptionalFields[] = {{"keyword", &RunRecord::keyword},
                                         {"asin", &RunRecord::asin},
                                         {"url", &RunRecord::url},
                                         {"site", &RunRecord::site},
                                         {"period", &RunRecord::period}};
// The fixed fields go through the same reading loop as the optional ones, after the required check
// has already confirmed that command, started_at and status are strings.
constexpr TextField kFixedFields[] = {{"command", &RunRecord::command},
                                      {"started_at", &RunRecord::started_at},
                                      {"finished_at", &RunRecord::finished_at},
                                      {"version", &RunRecord::version},
                                      {"status", &RunRecord::status}};

// Copies the text `name` of `value` into `target`; false when it is there
// but not a text. Absent or null leaves `target` as it is.
bool read_text(const Json& value, std::string_view name, std::string& target) {
  const auto found = value.find(name);
  // Null counts as absent because record_json writes finished_at as null while a run is open.
  // Reading it back leaves finished_at empty, and record_json turns that into null again.
  if (found == value.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  target = found->get<std::string>();
  return true;
}

// Accepts unsigned numbers and non-negative signed integers. -1, 2.5 and "2" are all refused, so
// the get<std::size_t> calls below never see a negative or fractional value.
bool is_count(const Json& value) { return value.is_number_unsigned() || (value.is_number_integer() && value >= 0); }

}  // namespace

const std::string& RunRecord::subject() const {
  // Precedence is keyword, then asin, then url. start_record sets at most one of them, so this
  // order only matters for a hand-edited file that holds several.
  if (!keyword.empty()) return keyword;
  if (!asin.empty()) return asin;
  return url;
}

RunRecord start_record(std::string command, const seller_sprite_legacy::domain::SellerSpriteCollectOptions& options) {
  RunRecord record{.command = std::move(command)};
  if (!options.keyword.empty()) {
    record.keyword = options.keyword;
  } else if (!options.asin.empty()) {
    record.asin = options.asin;
  } else {
    record.url = options.url;
  }
  // Only a keyword or ASIN run carries site and period. A URL run such as archive keeps them
  // empty, so record_json leaves them out of the file.
  if (!record.keyword.empty() || !record.asin.empty()) {
    record.site = options.site;
    record.period = options.period;
  }
  // started_at is stamped when the record is built, not when it is first written.
  record.started_at = iso_utc(std::chrono::system_clock::now());
  record.version = version::get_version();
  return record;
}

RunRecord finish_record(RunRecord record, OutcomeStatus status) {
  record.finished_at = iso_utc(std::chrono::system_clock::now());
  record.status = status_name(status);
  return record;
}

std::string iso_utc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  // The format yields 20 characters, such as "2026-12-13T11:06:03Z", which fits in the 32-byte
  // buffer with its terminator.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Json record_json(const RunRecord& record) {
  Json json = {{"command", record.command}};
  for (const auto& [name, member] : kOptionalFields) {
    if (!(record.*member).empty()) json[std::string(name)] = record.*member;
  }
  json["started_at"] = record.started_at;
  // An empty finished_at becomes null, which marks a run that has not ended.
  json["finished_at"] = record.finished_at.empty() ? Json(nullptr) : Json(record.finished_at);
  json["version"] = record.version;
  json["status"] = record.status;
  // items and counts are written together and only when items is set. A record with counts but no
  // items writes neither.
  if (record.items) {
    json["items"] = *record.items;
    json["counts"] = record.counts;
  }
  return json;
}

std::optional<RunRecord> record_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Only these three must be present as strings. Every other field may be missing.
  for (const char* required : {"command", "started_at", "status"}) {
    const auto found = value.find(required);
    if (found == value.end() || !found->is_string()) return std::nullopt;
  }
  RunRecord record;
  // Both tables are read in one loop. A field of the wrong type anywhere rejects the whole record
  // instead of being skipped.
  for (const auto& fields : {std::span<const TextField>(kOptionalFields), std::span<const TextField>(kFixedFields)}) {
    for (const auto& [name, member] : fields) {
      if (!read_text(value, name, record.*member)) return std::nullopt;
    }
  }
  if (const auto items = value.find("items"); items != value.end() && !items->is_null()) {
    if (!is_count(*items)) return std::nullopt;
    record.items = items->get<std::size_t>();
  }
  if (const auto counts = value.find("counts"); counts != value.end() && !counts->is_null()) {
    if (!counts->is_object()) return std::nullopt;
    for (const auto& [status, count] : counts->items()) {
      if (!is_count(count)) return std::nullopt;
      record.counts[status] = count.get<std::size_t>();
    }
  }
  return record;
}

void write_run_record(const fs::path& run_dir, const RunRecord& record) {
  const fs::path file = run_dir / run_layout::kRunRecordFile;
  try {
    // The text ends with a newline. Any failure is rethrown as a runtime_error naming the file,
    // with the original exception nested as its cause.
    shared::write_file_atomically(file, to_pretty_json(record_json(record)) + '\n');
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("无法保存运行记录 " + file.string()));
  }
}

std::optional<RunRecord> read_run_record(const fs::path& run_dir) {
  try {
    // Parse errors, read errors and validation failures all end in the same nullopt.
    return record_from_json(Json::parse(shared::read_regular_file(run_dir / run_layout::kRunRecordFile)));
  } catch (const std::exception&) {
    return std::nullopt;  // missing, unreadable or not JSON: no record
  }
}

}  // namespace ravik::app
