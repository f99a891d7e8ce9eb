// What an operation came to. Every operation of this library decides its
// status once, where its result is made; front ends read it and never
// re-derive it from the result's keys.
#pragma once

#include <string_view>

namespace ravik::app {

enum class OutcomeStatus {
  completed,    // everything asked for was done
  partial,      // done, but some of it is missing (sections, items)
  blocked,      // the site stood in the way: a captcha, or nobody logged in
  failed,       // an error ended it
  interrupted,  // the caller cancelled it
};

// "completed", "partial", "blocked", "failed" or "interrupted".
constexpr std::string_view status_name(OutcomeStatus status) {
  switch (status) {
    case OutcomeStatus::completed: return "completed";
    case OutcomeStatus::partial: return "partial";
    case OutcomeStatus::blocked: return "blocked";
    case OutcomeStatus::failed: return "failed";
    case OutcomeStatus::interrupted: return "interrupted";
  }
  return "failed";
}

// The status in the words the user reads: "已完成", "部分完成", "受阻",
// "失败" or "已中断".
constexpr std::string_view status_label(OutcomeStatus status) {
  switch (status) {
    case OutcomeStatus::completed: return "已完成";
    case OutcomeStatus::partial: return "部分完成";
    case OutcomeStatus::blocked: return "受阻";
    case OutcomeStatus::failed: return "失败";
    case OutcomeStatus::interrupted: return "已中断";
  }
  return "失败";
}

}  // namespace ravik::app
