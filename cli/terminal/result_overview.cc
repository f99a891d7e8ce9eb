/*
 * Turns a command's JSON result into a short summary fitted to a terminal width. result_overview
 * walks the result object's top-level entries, skips the status entries and gives the trend
 * details a form of their own. It feeds every other entry to an Overview, which cuts each line to
 * the width. A section with a record list becomes a count and a small table of its first rows and
 * fields; other values show their scalar fields, a count or the value itself. The result file's
 * path and an export command follow as lines that are never cut.
 */
#include "cli/terminal/result_overview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/terminal/fitted_line.h"
#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

// The table shows at most 3 rows and 5 columns, each cell cut to 24 columns.
constexpr std::size_t kShownRows = 3;
constexpr std::size_t kShownColumns = 5;
constexpr std::size_t kWidestCell = 24;
constexpr std::size_t kShownFields = 6;  // of a section without a record list
constexpr std::string_view kIndent = "  ";
constexpr std::string_view kColumnGap = "  ";
// This entry goes to Overview::trend_details rather than entry().
constexpr std::string_view kTrendDetails = "trend_details";

struct SectionName {
  std::string_view key;
  std::string_view label;
};

// Chinese headings for known section keys; heading() falls back to the bare key.
constexpr std::array<SectionName, 6> kSectionNames{{
    {"frequency", "词频"},
    {"keyword_mining", "关键词挖掘"},
    {"keyword_reverse", "关键词反查"},
    {"reverse_frequency", "反查词频"},
    {"reverse_monthly", "月度搜索量"},
    {"reverse_stats", "反查统计"},
}};

// The entries that the status summary speaks for.
constexpr std::array<std::string_view, 5> kStatusEntries = {"files", "captcha_required", "logged_in",
                                                            "missing_sections", "errors"};

// Example: "frequency" becomes "词频（frequency）", so the key stays visible beside its label.
std::string heading(const std::string& key) {
  for (const SectionName& name : kSectionNames) {
    if (name.key == key) return std::string(name.label) + "（" + key + "）";
  }
  return key;
}

// `text` kept to one line of plain text: control characters (line ends,
// tabs, the escape sequences that a site's text might hold, C1 ones
// included) become spaces.
std::string one_line(std::string text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // 0xC2 followed by a byte below 0xA0 covers the UTF-8 form of U+0080 to U+009F; the two bytes
    // become one space, and the loop goes on at the byte after it.
    const bool c1 = byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (c1) text.replace(at, 2, " ");
    // C0 bytes and DEL, tabs and line ends included, become spaces in place.
    if (byte < 0x20 || byte == 0x7F) text[at] = ' ';
  }
  return text;
}

bool is_scalar(const Json& value) { return value.is_string() || value.is_number() || value.is_boolean(); }

std::string value_text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return one_line(value.get<std::string>());
  // %g keeps six significant digits and drops trailing zeros.
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value.get<double>());
    return text;
  }
  // Integers, booleans and nested values use a compact dump; the replace handler puts a
  // replacement character for invalid UTF-8 instead of throwing.
  return one_line(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// `text` cut to `columns` columns, its end replaced by "…" when cut.
std::string cut_to(std::string text, std::size_t columns) {
  // One piece alone, so any cut falls in it and ends with "…".
  LinePiece whole;
  whole.text = std::move(text);
  return fitted_line({std::move(whole)}, columns);
}

bool is_record_list(const Json& value) {
  // An empty array counts as a record list, since all_of holds for no items.
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_object(); });
}

// A section's main record list: its "data" when that is one, else the
// longest among the lists of records directly under it; null when there
// is none.
const Json* main_records(const Json& data) {
  if (is_record_list(data)) return &data;
  const Json* longest = nullptr;
  if (!data.is_object()) return longest;
  // On a tie the first list met stays, as only a strictly longer one replaces it.
  for (const Json& item : data) {
    if (is_record_list(item) && (!longest || item.size() > longest->size())) longest = &item;
  }
  return longest;
}

// Builds the overview line by line, each fitted to the width.
class Overview {
 public:
  explicit Overview(std::size_t columns) : columns_(columns) {}

  void line(std::string text) { text_ += cut_to(std::move(text), columns_) + '\n'; }
  // A line kept whole however wide: a path or a command to copy.
  void whole_line(const std::string& text) { text_ += text + '\n'; }

  void entry(const std::string& key, const Json& value) {
    // Cases in order: null, array (its count), other non-objects (the value), then an object
    // judged by its "data" member.
    if (value.is_null()) return line(heading(key) + "：无数据");
    if (value.is_array()) return line(key + "：" + std::to_string(value.size()) + " 项");
    if (!value.is_object()) return line(key + "：" + value_text(value));
    const auto data = value.find("data");
    const Json* records = data == value.end() ? nullptr : main_records(*data);
    if (records) return record_list(heading(key), *records);
    // A "data" object without record lists shows its first scalar fields instead.
    if (data != value.end() && data->is_object()) return line(heading(key) + "：" + fields_text(*data));
    line(heading(key) + "：没有记录列表");
  }

  void trend_details(const Json& rows) {
    // Nothing is written for a value that is not an array or is empty.
    if (!rows.is_array() || rows.empty()) return;
    std::vector<std::string> keywords;
    std::vector<std::string> tabs;
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      keywords.push_back(value_text(row.value("keyword", Json())));
      const Json tabs_of_row = row.value("tabs", Json::array());
      for (const Json& tab : tabs_of_row) {
        if (!tab.is_object()) continue;
        const std::string label = value_text(tab.value("tab", Json()));
        // Each tab label is kept once, in the order first met across all rows, so the count is of
        // distinct tabs.
        if (std::find(tabs.begin(), tabs.end(), label) == tabs.end()) tabs.push_back(label);
      }
    }
    line("趋势详情：" + std::to_string(keywords.size()) + " 行 × " + std::to_string(tabs.size()) + " 个标签");
    line(std::string(kIndent) + "行：" + joined(keywords, "、"));
    line(std::string(kIndent) + "标签：" + joined(tabs, "、"));
  }

  bool has_records() const { return has_records_; }
  std::string take() && { return std::move(text_); }

 private:
  static std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
  }

  // "name value · name value ..." of the first scalar fields of `data`.
  static std::string fields_text(const Json& data) {
    std::vector<std::string> fields;
    for (const auto& [name, value] : data.items()) {
      // Non-scalar fields are skipped and at most six scalars kept, in items() order.
      if (is_scalar(value) && fields.size() < kShownFields) fields.push_back(name + " " + value_text(value));
    }
    return fields.empty() ? "没有记录列表" : joined(fields, " · ");
  }

  // The count, then a table of the first rows in the first record's first
  // scalar fields, each cell cut to kWidestCell columns.
  void record_list(const std::string& title, const Json& records) {
    line(title + "：" + std::to_string(records.size()) + " 条");
    if (records.empty()) return;
    // Only a non-empty list lets the export command appear.
    has_records_ = true;
    std::vector<std::string> fields;
    // Columns come from the first record alone; a later record without that field shows an empty
    // cell, as value() then yields null, which value_text renders as "".
    for (const auto& [name, value] : records.front().items()) {
      if (is_scalar(value) && fields.size() < kShownColumns) fields.push_back(name);
    }
    if (fields.empty()) return;
    // The first row holds the field names as the table's header.
    std::vector<std::vector<std::string>> rows(1);
    for (const std::string& field : fields) rows.front().push_back(cut_to(field, kWidestCell));
    for (std::size_t at = 0; at < std::min(records.size(), kShownRows); ++at) {
      std::vector<std::string>& cells = rows.emplace_back();
      for (const std::string& field : fields) {
        cells.push_back(cut_to(value_text(records[at].value(field, Json())), kWidestCell));
      }
    }
    // Widths are in display columns, so columns holding Chinese text still line up.
    std::vector<std::size_t> widths(fields.size(), 0);
    for (const std::vector<std::string>& cells : rows) {
      for (std::size_t column = 0; column < cells.size(); ++column) {
        widths[column] = std::max(widths[column], display_width(cells[column]));
      }
    }
    for (const std::vector<std::string>& cells : rows) line(table_row(cells, widths));
    // Example: with 10 records, 3 rows are shown, then "……另 7 条".
    if (records.size() > kShownRows) {
      line(std::string(kIndent) + "……另 " + std::to_string(records.size() - kShownRows) + " 条");
    }
  }

  static std::string table_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string row(kIndent);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (column > 0) row += kColumnGap;
      row += cells[column];
      // The last cell is not padded, so no row ends in spaces.
      if (column + 1 < cells.size()) row.append(widths[column] - display_width(cells[column]), ' ');
    }
    return row;
  }

  std::size_t columns_;
  std::string text_;
  bool has_records_ = false;
};

}  // namespace

std::string result_overview(const Json& result, const RunPlaces& places, std::size_t columns) {
  Overview overview(columns);
  if (result.is_object()) {
    for (const auto& [key, value] : result.items()) {
      if (key == kTrendDetails) {
        overview.trend_details(value);
      } else if (std::find(kStatusEntries.begin(), kStatusEntries.end(), key) == kStatusEntries.end()) {
        overview.entry(key, value);
      }
    }
  }
  if (places.result_file) overview.whole_line("结果文件：" + places.result_file->string());
  // The export hint appears only when some section showed records and a run directory is known.
  if (overview.has_records() && !places.run_dir.empty()) {
    overview.whole_line("导出表格：" + export_command(places.run_dir));
  }
  return std::move(overview).take();
}

std::string export_command(const std::filesystem::path& run_dir) {
  return "ravik seller-sprite export " + run_dir.string();
}

}  // namespace ravik::cli
