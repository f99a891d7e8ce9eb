/*
 * Renders doctor check lines as console markup rows. A first pass measures the widest group and
 * the widest name in display columns. A second pass pads both columns to those widths, adds the
 * detail text and a status mark, and counts each status. A summary row of those counts closes the
 * table. For empty input, both widths stay 0 and the only row is a summary of 0 items.
 */
#include "cli/doctor/doctor_table.h"

#include <algorithm>

#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

std::string detail_text(const CheckLine& line) {
  // A not checked line's detail is shown as its reason, after "未检查：".
  std::string text = line.status == CheckStatus::not_checked ? "未检查：" + line.detail : line.detail;
  if (line.elapsed) text += "（用时 " + std::to_string(line.elapsed->count()) + " 毫秒）";
  // The note appears only on failed lines marked as not needed, matching the rule that such lines
  // do not fail the report.
  if (line.status == CheckStatus::failed && !line.needed) text += "（不影响采集）";
  return text;
}

}  // namespace

std::vector<std::string> table_markup(const std::vector<CheckLine>& lines) {
  std::size_t group_width = 0;
  std::size_t name_width = 0;
  for (const CheckLine& line : lines) {
    group_width = std::max(group_width, display_width(line.group));
    name_width = std::max(name_width, display_width(line.name));
  }
  std::vector<std::string> table;
  int ok = 0;
  int failed = 0;
  int not_checked = 0;
  for (const CheckLine& line : lines) {
    const std::string columns =
        padded(line.group, group_width) + "  " + padded(line.name, name_width) + "  " + detail_text(line);
    switch (line.status) {
      case CheckStatus::ok:
        ++ok;
        // On ok rows only the mark is colored; failed and not checked rows style the whole row.
        table.push_back("[cyan]✓[/] " + columns);
        break;
      case CheckStatus::failed:
        ++failed;
        table.push_back("[yellow]✗ " + columns + "[/]");
        break;
      case CheckStatus::not_checked:
        ++not_checked;
        table.push_back("[dim]– " + columns + "[/]");
        break;
    }
  }
  // Every line falls into one of the three cases, so the three counts add up to lines.size().
  table.push_back("共 " + std::to_string(lines.size()) + " 项：" + std::to_string(ok) + " 项正常，" +
                  std::to_string(failed) + " 项失败，" + std::to_string(not_checked) + " 项未检查");
  return table;
}

}  // namespace ravik::cli
