// Finding the record lists in collector results and laying them out as
// tables. The site decides what its records hold, so nothing is guessed
// beyond one rule: for every top-level entry of a result whose value is an
// object with a "data" object, each non-empty list of objects directly under
// "data" is a list of records. One table per such list, named after the
// entry ("keyword_mining"), or "<entry>_<list key>" when that entry's data
// holds more than one list of records.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/export_run.h"
#include "ravik/json.h"

namespace ravik::app {

// One result dictionary to export, with what its rows are led by.
struct ExportSource {
  // Cells put in front of every row taken from this result: the item it
  // belongs to in a batch, e.g. {"item.keyword", "yoga mat"}, {"item.site",
  // "us"}, and for a trend response its row and tab (export_trends.h); for a
  // single run's result, the same item cells from its run record, if any.
  std::vector<std::pair<std::string, Json>> lead_cells;
  Json result;
};

// Rows of the same width under a header. A cell whose record lacked the
// field is null.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> rows;
};

struct FoundTables {
  std::vector<Table> tables;         // in the order their entries first appear
  std::vector<SkippedPart> skipped;  // in first-seen order, each part and reason once
};

// The tables of all `sources` together: the rows of one table follow the
// sources' order, then the records' order. Columns: the names of the lead
// cells of the sources whose records the table holds (first seen first),
// then the union of the records' fields in first-seen order. Table names
// are unique.
FoundTables find_tables(std::vector<ExportSource> sources);

// A cell as text: a string as it is, a number as JSON writes it, true or
// false, null as the empty text, an object or array as compact JSON.
std::string cell_text(const Json& value);

}  // namespace ravik::app
