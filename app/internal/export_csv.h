// Tables as CSV files that spreadsheet programs open as they are: UTF-8
// with a byte-order mark (without one, Excel reads Chinese text as another
// encoding), RFC 4180 quoting and CRLF line ends, and no text that the
// program would run as a formula.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/internal/export_tables.h"

namespace ravik::app {

// The CSV text of `table`: the byte-order mark, the header line, then one
// line per row, each ending in CRLF. A field holding a comma, a double
// quote, CR or LF is quoted, its quotes doubled; cells as cell_text. A text
// (a field name or a string cell) that starts with = + - @, a tab or CR is
// led by an apostrophe, so that a spreadsheet program shows it instead of
// running it as a formula, unless it is a plain number such as "-5".
std::string csv_text(const Table& table);

// Writes each table to `dir`/<prefix><name>.csv, the name made a safe and
// unique file name, as one set (put_in_place): anything but a regular file
// in the place of one is refused before anything is written, and a failure
// leaves the old files as they were. `dir` must exist (empty: the working
// directory). Answers the files
// written, in the tables' order. Throws std::runtime_error naming the file,
// with the system's reason as its cause.
std::vector<std::filesystem::path> write_csv_files(const std::vector<Table>& tables, const std::filesystem::path& dir,
                                                   const std::string& prefix);

// Writes the tables to the CSV file `file` that was asked for: one table as
// that file, several each as <file's stem>_<name>.csv beside it (with
// write_csv_files). The directory of `file` must exist. Throws like
// write_csv_files.
std::vector<std::filesystem::path> write_csv_as(const std::vector<Table>& tables, const std::filesystem::path& file);

}  // namespace ravik::app
