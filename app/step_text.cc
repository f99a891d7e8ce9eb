/*
 * Turns a collector progress step into display text. step_words picks a fixed head per stage and,
 * for some stages, a short detail; step_text joins the two with " · ". full_step_text adds what
 * the short form drops: the step's detail, a tab's number, or a row's keyword uncut. Counts are
 * written as number/count, and in the short form keywords are cut to kKeywordChars characters.
 */
#include "app/step_text.h"

#include <string_view>
#include <vector>

#include "app/text_checks.h"

namespace ravik::app {
namespace {

using seller_sprite_legacy::scraping::ProgressStage;
using seller_sprite_legacy::scraping::ProgressStep;

// A keyword longer than this many characters is cut in a step's detail:
// the detail is there to tell the step.
constexpr std::size_t kKeywordChars = 20;

// `text` cut to `max_chars` characters (UTF-8), "…" marking a cut.
std::string shortened(const std::string& text, std::size_t max_chars) {
  const std::string_view kept = utf8_prefix(text, max_chars);
  // Equal sizes mean nothing was cut, so no "…" is added; a 25-character keyword becomes its first
  // 20 characters plus "…".
  return kept.size() == text.size() ? text : std::string(kept) + "…";
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string result;
  for (const std::string& text : texts) {
    if (!result.empty()) result += separator;
    result += text;
  }
  return result;
}

// counted(3, 20) gives "3/20".
std::string counted(int number, int count) { return std::to_string(number) + "/" + std::to_string(count); }

std::string trend_row_text(const ProgressStep& step) { return "趋势详情 " + counted(step.row, step.row_count); }

}  // namespace

StepWords step_words(const ProgressStep& step) {
  switch (step.stage) {
    case ProgressStage::starting_browser: return {"启动浏览器"};
    case ProgressStage::opening_page: return {"打开页面"};
    case ProgressStage::checking_login: return {"检查登录状态"};
    case ProgressStage::logging_in: return {"自动登录"};
    case ProgressStage::login_refused: return {"自动登录失败"};
    case ProgressStage::filling_form: return {"填写搜索表单"};
    case ProgressStage::waiting_for_responses: {
      // Shows arrived over awaited sections, so two of three gives "等待响应 2/3"; the detail lists
      // the arrived names only when there are some.
      StepWords words{"等待响应 " + counted(static_cast<int>(step.sections_arrived.size()),
                                            static_cast<int>(step.sections_awaited.size()))};
      if (!step.sections_arrived.empty()) words.detail = "已收到 " + joined(step.sections_arrived, "、");
      return words;
    }
    case ProgressStage::archiving: return {"保存页面存档"};
    case ProgressStage::trend_row: return {trend_row_text(step), shortened(step.detail, kKeywordChars)};
    case ProgressStage::trend_tab: return {trend_row_text(step), step.tab_label};
    case ProgressStage::closing_browser: return {"关闭浏览器"};
  }
  // Reached only for a stage outside the enumerators, which yields an empty head and detail.
  return {};
}

std::string step_text(const ProgressStep& step) {
  const StepWords words = step_words(step);
  return words.detail.empty() ? words.head : words.head + " · " + words.detail;
}

std::string full_step_text(const ProgressStep& step) {
  switch (step.stage) {
    case ProgressStage::opening_page:
    case ProgressStage::login_refused:
    // These stages give no detail in step_words, so their detail appears only in the full text.
    case ProgressStage::archiving: return step_text(step) + " · " + step.detail;
    // Starts from the bare head rather than step_text so the keyword appears once and uncut.
    case ProgressStage::trend_row: return trend_row_text(step) + " · " + step.detail;
    case ProgressStage::trend_tab:
      // Adds the tab's number among tab_count and then the detail after the short text.
      return step_text(step) + " · 标签 " + counted(step.tab, step.tab_count) + " · " + step.detail;
    default: return step_text(step);
  }
}

}  // namespace ravik::app
