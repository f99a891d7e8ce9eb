/*
 * Turns the results of several export sources into tables. ListFinder walks each result's entries
 * and keeps every non-empty array of objects under an entry's data object; every part it passes
 * over is recorded with its reason and a count of results. Each entry and list key makes one
 * table, in first-seen order, led by the union of the lead cell names of the sources that fed it.
 * TableBuilder appends one row per record, adding a column for each new field, then pads every row
 * to the final width.
 */
#include "app/internal/export_tables.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

#include "app/internal/export_names.h"

namespace ravik::app {
namespace {

// An empty array fails here, so an empty list is reported apart from a list holding non-objects.
bool is_record_list(const Json& value) {
  return value.is_array() && !value.empty() &&
         std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_object(); });
}

// A table's entry and list key.
using TableKey = std::pair<std::string, std::string>;

// One list of records found in one result.
struct FoundList {
  const ExportSource* source;
  std::string entry;
  std::string list_key;
  // Points at the array inside the source's result, which lives in find_tables' sources vector;
  // add_records later moves the record values out of it.
  Json* records;
};

// Collects the lists of records of every result and, for the rest, why not.
class ListFinder {
 public:
  // Looks through the entries of `source`'s result.
  void inspect(ExportSource& source) {
    if (!source.result.is_object()) return;
    for (auto& [entry, value] : source.result.items()) inspect_entry(source, entry, value);
  }

  const std::vector<FoundList>& lists() const { return lists_; }
  std::vector<SkippedPart> take_skipped() { return std::move(skipped_); }

  // Each entry with lists and their keys, both in first-seen order.
  const std::vector<std::pair<std::string, std::vector<std::string>>>& entry_keys() const { return entry_keys_; }

 private:
  void inspect_entry(ExportSource& source, const std::string& entry, Json& value) {
    if (value.is_null()) return skip(entry, "值为 null");
    if (!value.is_object()) return skip(entry, "不是对象");
    const auto data = value.find("data");
    if (data == value.end()) return skip(entry, "没有 data 项");
    if (!data->is_object()) return skip(entry, "data 不是对象");
    bool has_lists = false;
    for (auto& [key, item] : data->items()) {
      if (!item.is_array()) continue;
      has_lists = true;
      if (item.empty()) {
        skip(entry + ".data." + key, "空列表");
      } else if (!is_record_list(item)) {
        skip(entry + ".data." + key, "不是对象列表");
      } else {
        lists_.push_back({&source, entry, key, &item});
        note_key(entry, key);
      }
    }
    // Any array sets has_lists, even an empty or non-record one already reported under its key, so
    // this reason covers only data holding no arrays.
    if (!has_lists) skip(entry, "data 下没有列表");
  }

  // The same part and reason from several results merge into one entry whose count grows: entry x
  // lacking data in two results gives one skipped part with results 2.
  void skip(const std::string& part, const char* reason) {
    const auto same = std::find_if(skipped_.begin(), skipped_.end(), [&](const SkippedPart& skipped) {
      return skipped.part == part && skipped.reason == reason;
    });
    if (same != skipped_.end()) {
      ++same->results;
    } else {
      skipped_.push_back({part, reason, 1});
    }
  }

  void note_key(const std::string& entry, const std::string& key) {
    auto found =
        std::find_if(entry_keys_.begin(), entry_keys_.end(), [&](const auto& known) { return known.first == entry; });
    // Appending keeps entries in first-seen order, which find_tables uses to order the tables.
    if (found == entry_keys_.end()) found = entry_keys_.insert(entry_keys_.end(), {entry, {}});
    std::vector<std::string>& keys = found->second;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }

  std::vector<FoundList> lists_;
  std::vector<SkippedPart> skipped_;
  std::vector<std::pair<std::string, std::vector<std::string>>> entry_keys_;
};

// Lays out the records of one table, growing its columns as new fields appear.
class TableBuilder {
 public:
  TableBuilder(std::string name, const std::vector<std::string>& lead_columns) {
    table_.name = std::move(name);
    table_.columns = lead_columns;
  }

  // One row per record of `records` (objects whose values are moved out),
  // led by `lead_cells`, whose names are among the lead columns.
  void add_records(const std::vector<std::pair<std::string, Json>>& lead_cells, Json& records) {
    for (Json& record : records) {
      std::vector<Json> row(table_.columns.size());
      for (const auto& [name, value] : lead_cells) {
        // Each lead cell name must be among the columns, or the index would fall past the row;
        // lead_columns gathers the names of every source feeding this table, so it is.
        const auto column = std::find(table_.columns.begin(), table_.columns.end(), name);
        row[static_cast<std::size_t>(column - table_.columns.begin())] = value;
      }
      for (auto& [field, value] : record.items()) {
        const std::size_t column = field_column(field);
        // Columns added by earlier records make later rows longer; rows made before a column
        // existed stay short until finish pads them with null.
        if (column >= row.size()) row.resize(column + 1);
        row[column] = std::move(value);
      }
      table_.rows.push_back(std::move(row));
    }
  }

  // The table, every row as wide as the header.
  Table finish() && {
    for (std::vector<Json>& row : table_.rows) row.resize(table_.columns.size());
    return std::move(table_);
  }

 private:
  std::size_t field_column(const std::string& field) {
    // Only record fields are keyed here, so a field named like a lead column gets a separate
    // column after the lead ones.
    const auto [known, added] = field_columns_.try_emplace(field, table_.columns.size());
    if (added) table_.columns.push_back(field);
    return known->second;
  }

  Table table_;
  std::unordered_map<std::string, std::size_t> field_columns_;  // record fields only
};

// The lead cells' names of the sources whose lists make each table, first
// seen first.
std::map<TableKey, std::vector<std::string>> lead_columns(const std::vector<FoundList>& lists) {
  std::map<TableKey, std::vector<std::string>> columns;
  for (const FoundList& list : lists) {
    std::vector<std::string>& names = columns[{list.entry, list.list_key}];
    for (const auto& [name, value] : list.source->lead_cells) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return columns;
}

}  // namespace

FoundTables find_tables(std::vector<ExportSource> sources) {
  ListFinder finder;
  for (ExportSource& source : sources) finder.inspect(source);

  const std::map<TableKey, std::vector<std::string>> columns = lead_columns(finder.lists());
  NameRegistry names(std::numeric_limits<std::size_t>::max());
  std::vector<TableBuilder> builders;
  std::map<TableKey, std::size_t> table_of;
  for (const auto& [entry, keys] : finder.entry_keys()) {
    for (const std::string& key : keys) {
      table_of[{entry, key}] = builders.size();
      // An entry with several list keys across all results names each table entry_key, one with a
      // single key just entry: entry a with keys x and y and entry b with z give tables a_x, a_y
      // and b.
      builders.emplace_back(names.claim(keys.size() > 1 ? entry + "_" + key : entry), columns.at({entry, key}));
    }
  }
  // Lists are added in the order found, so each table's rows follow the order of the sources.
  for (const FoundList& list : finder.lists()) {
    builders[table_of.at({list.entry, list.list_key})].add_records(list.source->lead_cells, *list.records);
  }

  FoundTables found;
  for (TableBuilder& builder : builders) found.tables.push_back(std::move(builder).finish());
  found.skipped = finder.take_skipped();
  return found;
}

std::string cell_text(const Json& value) {
  // Strings lose their JSON quotes; anything else becomes compact JSON, with invalid UTF-8
  // replaced instead of throwing.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace ravik::app
