#include "app/internal/export_xlsx.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <xlsxwriter.h>

#include "app/display_width.h"
#include "app/internal/export_files.h"
#include "app/internal/export_names.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSheetNameCharacters = 31;
constexpr std::string_view kSheetNameForbidden = "[]:*?/\\'";
// Excel keeps 15 significant digits of a number.
constexpr std::int64_t kExactIntegerBound = 1'000'000'000'000'000;
// The most characters Excel keeps in one cell.
constexpr std::size_t kMaxCellCharacters = 32767;

std::string plain_words(lxw_error error) {
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "内存不足";
    case LXW_ERROR_CREATING_XLSX_FILE: return "无法创建文件，请检查目录的写入权限";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE: return "无法使用临时文件，请检查临时目录的空间和权限";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return "无法写入文件，磁盘可能已满";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return "文本超过 Excel 单元格 32767 个字符的上限";
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return "超出 Excel 工作表的行列上限";
    default: return std::string("写入工作簿失败（") + lxw_strerror(error) + "）";
  }
}

void check(lxw_error error, const std::string& where) {
  if (error != LXW_NO_ERROR) throw std::runtime_error(where + "：" + plain_words(error));
}

// A sheet name Excel accepts, before it is cut to length and made unique.
std::string sheet_name_stem(const std::string& table_name) {
  std::string stem = replace_unsafe_characters(table_name, kSheetNameForbidden);
  std::string lower = stem;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "history") stem += '_';  // reserved by Excel
  return stem;
}

bool is_exact_in_excel(const Json& number) {
  if (number.is_number_unsigned()) return number.get<std::uint64_t>() < static_cast<std::uint64_t>(kExactIntegerBound);
  if (number.is_number_integer()) {
    const auto value = number.get<std::int64_t>();
    return value > -kExactIntegerBound && value < kExactIntegerBound;
  }
  return true;
}

// The characters that a workbook stores as _xHHHH_, as XML cannot hold
// them; tab and LF it can.
bool is_stored_escaped(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 && c != '\t' && c != '\n';
}

// An underscore at `at` that a reader would take for the start of an
// _xHHHH_ escape: the one that closes it may also be the first of the
// escape of the character that follows.
bool opens_escape(std::string_view text, std::size_t at) {
  if (at + 6 >= text.size() || text[at] != '_' || text[at + 1] != 'x') return false;
  for (std::size_t hex = at + 2; hex < at + 6; ++hex) {
    if (std::isxdigit(static_cast<unsigned char>(text[hex])) == 0) return false;
  }
  return text[at + 6] == '_' || is_stored_escaped(text[at + 6]);
}

// `text` as a workbook stores it so that spreadsheet programs show it as it
// is: the characters XML cannot hold as _xHHHH_, and an underscore that would
// open such an escape as _x005F_. libxlsxwriter does the former on its own
// but not the latter, which must see the former's escapes to be right; done
// here, the library finds nothing left to escape.
std::string stored_text(std::string_view text) {
  std::string stored;
  stored.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_stored_escaped(text[at])) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
      stored += escape;
    } else if (opens_escape(text, at)) {
      stored += "_x005F_";
    } else {
      stored += text[at];
    }
  }
  return stored;
}

lxw_error write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                     lxw_format* format = nullptr) {
  if (lxw_utf8_strlen(text.c_str()) > kMaxCellCharacters) return LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED;
  return worksheet_write_string(sheet, row, column, stored_text(text).c_str(), format);
}

lxw_error write_cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const Json& value) {
  if (value.is_null()) return LXW_NO_ERROR;
  if (value.is_boolean()) return worksheet_write_boolean(sheet, row, column, value.get<bool>(), nullptr);
  if (value.is_number() && is_exact_in_excel(value)) {
    return worksheet_write_number(sheet, row, column, value.get<double>(), nullptr);
  }
  return write_text(sheet, row, column, cell_text(value));
}

// The columns a spreadsheet gives `text`, at most `cap`.
std::size_t text_columns(std::string_view text, std::size_t cap) { return std::min(display_width(text), cap); }

// Each column as wide as its header (bold, so a little wider) and its widest
// cell need, but never narrower than Excel's default nor wider than a cap
// that keeps a long text from pushing the rest off the screen.
void set_column_widths(lxw_worksheet* sheet, const Table& table, const std::string& where) {
  constexpr std::size_t kMinWidth = 8;
  constexpr std::size_t kMaxWidth = 50;
  constexpr std::size_t kMargin = 2;
  for (std::size_t column = 0; column < table.columns.size(); ++column) {
    std::size_t width = text_columns(table.columns[column], kMaxWidth) + 1;
    for (const std::vector<Json>& row : table.rows) {
      width = std::max(width, text_columns(cell_text(row[column]), kMaxWidth));
    }
    width = std::clamp(width + kMargin, kMinWidth, kMaxWidth);
    const auto index = static_cast<lxw_col_t>(column);
    check(worksheet_set_column(sheet, index, index, static_cast<double>(width), nullptr),
          where + " " + table.columns[column] + " 列宽");
  }
}

void add_sheet(lxw_workbook* workbook, const std::string& name, const Table& table, lxw_format* bold) {
  const std::string where = "工作表 " + name;
  // Checked before anything is written: the library reports these on
  // standard error in its own words, and its indices would wrap.
  if (table.columns.size() > LXW_COL_MAX) {
    throw std::runtime_error(where + "：有 " + std::to_string(table.columns.size()) + " 列，超过 Excel 的 " +
                             std::to_string(LXW_COL_MAX) + " 列上限");
  }
  if (table.rows.size() >= LXW_ROW_MAX) {
    throw std::runtime_error(where + "：有 " + std::to_string(table.rows.size()) + " 行记录，超过 Excel 的 " +
                             std::to_string(LXW_ROW_MAX - 1) + " 行上限（另有一行表头）");
  }
  check(workbook_validate_sheet_name(workbook, name.c_str()), where);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
  if (sheet == nullptr) check(LXW_ERROR_MEMORY_MALLOC_FAILED, where);

  for (std::size_t column = 0; column < table.columns.size(); ++column) {
    const auto index = static_cast<lxw_col_t>(column);
    check(write_text(sheet, 0, index, table.columns[column], bold), where + " 表头 " + table.columns[column] + " 列");
  }
  worksheet_freeze_panes(sheet, 1, 0);
  set_column_widths(sheet, table, where);
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    const std::vector<Json>& cells = table.rows[row];
    for (std::size_t column = 0; column < cells.size(); ++column) {
      const lxw_error error =
          write_cell(sheet, static_cast<lxw_row_t>(row + 1), static_cast<lxw_col_t>(column), cells[column]);
      // Row numbers as the spreadsheet shows them: the header is row 1.
      check(error, where + " 第 " + std::to_string(row + 2) + " 行 " + table.columns[column] + " 列");
    }
  }
}

// A directory of the process's own beside `path`, where the library builds
// the workbook and keeps its temporary files, removed with what it holds
// when it goes. The library tells of a file it cannot create on standard
// error in its own words; in a directory just made, it can create them,
// and a place where nothing can be written is refused here, in ours.
class BuildingDirectory {
 public:
  explicit BuildingDirectory(const fs::path& path) {
    std::string name = path.string() + ".building.XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("无法写入 " + path.string() + "：" + std::generic_category().message(errno));
    }
    path_ = name;
  }
  ~BuildingDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  BuildingDirectory(const BuildingDirectory&) = delete;
  BuildingDirectory& operator=(const BuildingDirectory&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct WorkbookFree {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

}  // namespace

std::vector<std::string> write_workbook(const std::vector<Table>& tables, const fs::path& path) {
  check_replaceable(path);
  const BuildingDirectory directory(path);
  const fs::path building = directory.path() / path.filename();

  std::string temporary_files = directory.path().string();
  lxw_workbook_options options{.constant_memory = 0, .tmpdir = temporary_files.data(), .use_zip64 = 0};

  const std::string where = "工作簿 " + path.string();
  std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(building.c_str(), &options));
  if (!workbook) check(LXW_ERROR_MEMORY_MALLOC_FAILED, where);
  lxw_format* bold = workbook_add_format(workbook.get());
  if (bold == nullptr) check(LXW_ERROR_MEMORY_MALLOC_FAILED, where);
  format_set_bold(bold);
  NameRegistry registry(kMaxSheetNameCharacters);
  std::vector<std::string> sheet_names;
  for (const Table& table : tables) {
    sheet_names.push_back(registry.claim(sheet_name_stem(table.name)));
    add_sheet(workbook.get(), sheet_names.back(), table, bold);
  }
  // Closing writes the file and frees the workbook, whatever it answers.
  check(workbook_close(workbook.release()), where);

  std::string bytes;
  try {
    bytes = shared::read_regular_file(building);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("无法读回刚写好的 " + building.string()));
  }
  put_in_place({{path, std::move(bytes)}});
  return sheet_names;
}

}  // namespace ravik::app
