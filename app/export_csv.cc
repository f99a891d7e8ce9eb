#include "app/internal/export_csv.h"

#include <cctype>

#include "app/internal/export_files.h"
#include "app/internal/export_names.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// File names stay well below the usual 255-byte limit even in 4-byte
// characters, with room for a number and ".csv".
constexpr std::size_t kMaxFileStemCharacters = 60;

// Characters that no file name may hold here or on Windows, where the
// files are often opened.
constexpr std::string_view kFileNameForbidden = "/\\:*?\"<>|";

// The first characters by which a spreadsheet program takes a cell for a
// formula (or, after a tab or CR, may do so).
constexpr std::string_view kFormulaLeads = "=+-@\t\r";

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digits at `at` in `text`; answers how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at - start;
}

// A decimal number and nothing else: an optional sign, digits with an
// optional fraction, an optional exponent ("-5", "+0.25", "-1e3").
bool is_plain_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skip_digits(text, at);
  if (at < text.size() && text[at] == '.') digits += skip_digits(text, ++at);
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    if (++at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skip_digits(text, at) == 0) return false;
  }
  return at == text.size();
}

// `text` as a CSV field holds it: led by an apostrophe when a spreadsheet
// program would take it for a formula.
std::string text_field(const std::string& text) {
  if (text.empty() || kFormulaLeads.find(text.front()) == std::string_view::npos || is_plain_number(text)) return text;
  return "'" + text;
}

std::string cell_field(const Json& cell) {
  return cell.is_string() ? text_field(cell.get_ref<const std::string&>()) : cell_text(cell);
}

void append_field(std::string& line, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void append_line(std::string& text, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    append_field(text, fields[i]);
  }
  text += "\r\n";
}

// A file stem that is neither hidden nor "." / "..".
std::string file_stem(const std::string& table_name) {
  std::string stem = replace_unsafe_characters(table_name, kFileNameForbidden);
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem;
}

}  // namespace

std::string csv_text(const Table& table) {
  std::string text = "\xEF\xBB\xBF";
  std::vector<std::string> fields;
  for (const std::string& column : table.columns) fields.push_back(text_field(column));
  append_line(text, fields);
  for (const std::vector<Json>& row : table.rows) {
    fields.clear();
    for (const Json& cell : row) fields.push_back(cell_field(cell));
    append_line(text, fields);
  }
  return text;
}

std::vector<fs::path> write_csv_files(const std::vector<Table>& tables, const fs::path& dir,
                                      const std::string& prefix) {
  NameRegistry file_names(kMaxFileStemCharacters);
  std::vector<fs::path> paths;
  for (const Table& table : tables) {
    paths.push_back(dir / (prefix + file_names.claim(file_stem(table.name)) + ".csv"));
    check_replaceable(paths.back());
  }
  std::vector<ExportFile> files;
  for (std::size_t i = 0; i < tables.size(); ++i) files.push_back({paths[i], csv_text(tables[i])});
  put_in_place(files);
  return paths;
}

std::vector<fs::path> write_csv_as(const std::vector<Table>& tables, const fs::path& file) {
  if (tables.size() != 1) {
    return write_csv_files(tables, file.parent_path(), file.stem().string() + "_");
  }
  check_replaceable(file);
  put_in_place({{file, csv_text(tables.front())}});
  return {file};
}

}  // namespace ravik::app
