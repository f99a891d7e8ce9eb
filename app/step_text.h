// The collector's progress steps in the user's words, for every front end:
// what is under way ("趋势详情 3/20") and, apart, its detail (the tab, the
// row's keyword, the responses received), which a short line leaves out
// first; and the step with everything it says, for a log line or a message
// to an agent.
#pragma once

#include <string>

#include "ravik/export/app_export.h"
#include "ravik/seller_sprite_legacy/scraping/progress.h"

namespace ravik::app {

struct StepWords {
  std::string head;
  std::string detail{};
};

// The step's head and detail, e.g. {"趋势详情 3/20", "PPC竞价"}.
RAVIK_APP_EXPORT StepWords step_words(const seller_sprite_legacy::scraping::ProgressStep& step);

// The head, then the detail after " · ", e.g. "趋势详情 3/20 · PPC竞价".
RAVIK_APP_EXPORT std::string step_text(const seller_sprite_legacy::scraping::ProgressStep& step);

// step_text with what a short line leaves out for room (the page's address,
// the tab's number, the row's keyword), e.g. "趋势详情 3/20 · PPC竞价 · 标签
// 4/5 · yoga mat".
RAVIK_APP_EXPORT std::string full_step_text(const seller_sprite_legacy::scraping::ProgressStep& step);

}  // namespace ravik::app
