/*
 * Turns a list of check lines into the JSON report and decides whether the report passes;
 * report_json calls passes to fill its top-level "ok" field.
 */
#include "app/doctor_report.h"

#include <algorithm>
#include <string_view>

namespace ravik::app {
namespace {

std::string_view status_word(CheckStatus status) {
  switch (status) {
    case CheckStatus::ok: return "ok";
    case CheckStatus::failed: return "fail";
    case CheckStatus::not_checked: return "not_checked";
  }
  // Reached only when status holds a value outside the three enumerators, which then reads as not
  // checked.
  return "not_checked";
}

}  // namespace

Json report_json(const std::vector<CheckLine>& lines) {
  Json checks = Json::array();
  for (const CheckLine& line : lines) {
    Json check = Json{{"group", line.group},
                      {"name", line.name},
                      {"status", status_word(line.status)},
                      {"detail", line.detail},
                      {"needed", line.needed}};
    if (line.elapsed) check["elapsed_ms"] = line.elapsed->count();
    // Facts are copied in last, so a fact keyed "status", "detail" or another fixed field
    // overwrites the value set above.
    for (const auto& [key, value] : line.facts.items()) check[key] = value;
    checks.push_back(std::move(check));
  }
  return Json{{"ok", passes(lines)}, {"checks", std::move(checks)}};
}

bool passes(const std::vector<CheckLine>& lines) {
  return std::none_of(lines.begin(), lines.end(),
                      [](const CheckLine& line) { return line.needed && line.status == CheckStatus::failed; });
}

}  // namespace ravik::app
