// Search forms: the keyword-mining and keyword-reverse forms, the marketplace
// and period dropdowns, and the phrase length of the frequency view.
#include <chrono>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ravik/seller_sprite_legacy/scraping/internal/label_lookup.h"
#include "ravik/seller_sprite_legacy/scraping/internal/page_selectors.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

// The dropdown timeouts bound opening the dropdown and choosing its option.
constexpr std::chrono::milliseconds kDropdownClickTimeout{10000};
// The pauses let the page settle after a choice before the next step.
constexpr std::chrono::milliseconds kAfterDropdownChoicePause{500};
constexpr std::chrono::milliseconds kRadioClickTimeout{5000};
constexpr std::chrono::milliseconds kAfterPhraseCountPause{1000};

// `text` in lower case by the Unicode rules.
std::string lower_case(const std::string& text) {
  std::string lowered;
  // ICU's root locale lowers by the language-independent rules, so "US" becomes "us" whatever the
  // process locale is.
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

// The label of `code` (looked up in lower case) in `table`, else `code` itself.
template <std::size_t N>
std::string label_or_code(const std::array<LabelEntry, N>& table, const std::string& code) {
  // Codes are looked up in lower case, so "US" and "us" find the same entry; an unknown code is
  // passed on unchanged as the text to look for.
  const auto label = find_label(table, lower_case(code));
  return label ? std::string(*label) : code;
}

}  // namespace

asio::awaitable<void> SellerSpriteScraperSteps::_fill_keyword_form(playwright::Page page,
                                                                   SellerSpriteCollectOptions options) const {
  // The marketplace and the period are chosen before the keyword is typed and the query is sent.
  co_await _select_site(page, options.site);
  co_await _select_period(page, options.period);
  // An empty keyword leaves the input as the page shows it.
  if (!options.keyword.empty()) co_await page.locator(kKeywordInputSelector).first().fill(options.keyword);
  co_await page.locator(kQueryButtonSelector).first().click();
}

asio::awaitable<void> SellerSpriteScraperSteps::_fill_keyword_reverse_form(playwright::Page page,
                                                                           SellerSpriteCollectOptions options) const {
  co_await _select_site(page, options.site);
  co_await _select_period(page, options.period);
  // The ASIN is filled even when empty, clearing whatever the input held.
  co_await page.locator(kAsinInputSelector).first().fill(options.asin);
  co_await page.locator(kQueryButtonSelector).first().click();
}

asio::awaitable<void> SellerSpriteScraperSteps::_select_site(playwright::Page page, std::string site) const {
  co_await _select_element_dropdown(page, std::string(kSiteDropdownSelector),
                                    label_or_code(SellerSpriteScraper::SITE_LABELS, site));
}

asio::awaitable<void> SellerSpriteScraperSteps::_select_period(playwright::Page page, std::string period) const {
  co_await _select_element_dropdown(page, std::string(kPeriodDropdownSelector),
                                    label_or_code(SellerSpriteScraper::PERIOD_LABELS, period));
}

asio::awaitable<void> SellerSpriteScraperSteps::_select_element_dropdown(playwright::Page page,
                                                                         std::string trigger_selector,
                                                                         std::string target_label) const {
  co_await page.locator(trigger_selector).first().click({.timeout = kDropdownClickTimeout});
  // The first option whose text contains target_label is chosen; this looks only at the text.
  const playwright::Locator option = page.locator(kDropdownOptionSelector).filter({.has_text = target_label}).first();
  co_await option.click({.timeout = kDropdownClickTimeout});
  // Waits after the choice before the form's next step.
  co_await page.wait_for_timeout(kAfterDropdownChoicePause);
}

asio::awaitable<void> SellerSpriteScraperSteps::_set_frequency_phrase_count(playwright::Page page,
                                                                            int phrase_count) const {
  // Counts 1 and 2 have radios of their own; any other count, 3 for example, picks the custom
  // radio and types "3", and so do 0 and negative counts.
  if (phrase_count == 1) {
    co_await page.locator(kOneWordRadioSelector).first().click({.timeout = kRadioClickTimeout});
  } else if (phrase_count == 2) {
    co_await page.locator(kTwoWordsRadioSelector).first().click({.timeout = kRadioClickTimeout});
  } else {
    co_await page.locator(kCustomRadioSelector).first().click({.timeout = kRadioClickTimeout});
    co_await page.locator(kCustomCountInputSelector).first().fill(std::to_string(phrase_count));
  }
  // Waits after the phrase count is set, whichever radio was used.
  co_await page.wait_for_timeout(kAfterPhraseCountPause);
}

}  // namespace ravik::seller_sprite_legacy::scraping
