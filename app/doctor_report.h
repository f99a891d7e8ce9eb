// The findings of a doctor report: one line per check, and the report as
// JSON for scripts and agents.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ravik/export/app_export.h"
#include "ravik/json.h"

namespace ravik::app {

enum class CheckStatus { ok, failed, not_checked };

// One check and what it found.
struct CheckLine {
  std::string group{};  // "环境", "配置", "站点", "页面元素"
  std::string name{};
  CheckStatus status = CheckStatus::not_checked;
  std::string detail{};  // what was found; for a line not checked, why not
  std::optional<std::chrono::milliseconds> elapsed = std::nullopt;
  bool needed = true;           // a failure of this check fails the command
  Json facts = Json::object();  // values for scripts: path, version, selector, visible_count, ...
};

// {"ok": passes(lines), "checks": [{"group", "name", "status" ("ok", "fail"
// or "not_checked"), "detail", "needed"[, "elapsed_ms"], facts...}, ...]}.
RAVIK_APP_EXPORT Json report_json(const std::vector<CheckLine>& lines);

// True when no needed check failed (lines not checked do not count).
RAVIK_APP_EXPORT bool passes(const std::vector<CheckLine>& lines);

}  // namespace ravik::app
