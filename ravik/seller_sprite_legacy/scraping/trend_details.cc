// Trend details: the historical-trend drawer of the first result rows,
// opened tab by tab, each tab archived with the JSON responses the page
// fetched for it; plus the routines that name rows, tabs and sections.
#include <algorithm>
#include <chrono>
#include <memory>

#include "ravik/seller_sprite_legacy/scraping/archiver.h"
#include "ravik/seller_sprite_legacy/scraping/internal/page_selectors.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

// The *Timeout values bound a single scroll, click or wait and make it throw when exceeded; the
// After* values are fixed pauses that give the page time to fetch its data while a listener block
// is still open.
constexpr std::chrono::milliseconds kIconScrollTimeout{10000};
constexpr std::chrono::milliseconds kAfterIconClick{1500};
constexpr std::chrono::milliseconds kTabClickTimeout{10000};
constexpr std::chrono::milliseconds kAfterTabClick{2000};
constexpr std::chrono::milliseconds kDrawerCloseTimeout{10000};
constexpr std::chrono::milliseconds kRowTextTimeout{3000};

// "trend_<row, at least two digits>_<keyword slug>_<tab key>".
std::string trend_section_name(int row_number, const std::string& keyword_slug, std::string_view tab_key) {
  // Pads only to two digits: row 3 with slug "yoga_mat" and tab key "ppc" gives
  // "trend_03_yoga_mat_ppc", while row 123 stays "123".
  std::string number = std::to_string(row_number);
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  return "trend_" + number + "_" + keyword_slug + "_" + std::string(tab_key);
}

// A "response" listener that captures the site's JSON responses into `sink`.
// It holds its own copy of the steps: a capture under way may outlive the
// flow that listened.
playwright::ResponseListener capture_into(const SellerSpriteScraperSteps& steps, std::shared_ptr<Json> sink) {
  return playwright::make_response_listener([steps, sink](playwright::Response response) {
    return steps._capture_sellersprite_json(std::move(response), sink);
  });
}

// The five TREND_TABS entries in table order, copied into a vector so they can be returned
// wherever a selection is.
std::vector<LabelEntry> all_trend_tabs() {
  return {SellerSpriteScraper::TREND_TABS.begin(), SellerSpriteScraper::TREND_TABS.end()};
}

}  // namespace

// Visits up to options.trend_limit trend icons in page order. For each row it opens the drawer,
// clicks each selected tab, and archives the drawer and a responses.json per tab. It then closes
// the drawer before moving to the next row. A trend_limit of zero or less, or a page without
// icons, gives an empty "trend_details" array and an empty "files" object.
asio::awaitable<Json> SellerSpriteScraperSteps::_collect_trend_details(playwright::Page page,
                                                                       TrendDetailsArgs args) const {
  const SellerSpriteCollectOptions& options = args.options.get();
  const SellerSpriteArchiver archiver(args.run_dir.get());
  Json files = Json::object();
  Json trend_details = Json::array();
  const std::vector<LabelEntry> tab_items = _selected_trend_tabs(options.trend_tabs);
  const std::vector<std::string> keyword_candidates = args.keywords.value_or(std::vector<std::string>{});

  const playwright::Locator icons = page.locator(kTrendIconSelector);
  const int icon_count = std::min(co_await icons.count(), options.trend_limit);
  for (int index = 0; index < icon_count; ++index) {
    const playwright::Locator icon = icons.nth(index);
    // Rows and payload keywords are paired by position only.
    std::string keyword;
    // With a three-keyword list, row 5 takes its keyword from _keyword_from_trend_icon, which may
    // itself answer "keyword_5".
    if (static_cast<std::size_t>(index) < keyword_candidates.size()) {
      keyword = keyword_candidates[static_cast<std::size_t>(index)];
    } else {
      keyword = co_await _keyword_from_trend_icon(icon, index);
    }
    // Progress rows count from 1, so the first icon reports row 1 of icon_count.
    _report_progress({.stage = ProgressStage::trend_row, .detail = keyword, .row = index + 1, .row_count = icon_count});

    // The responses the page fetches while the drawer opens.
    auto open_responses = std::make_shared<Json>(Json::array());
    {
      // This block holds the listener through the scroll, click and 1.5 s pause, which is when the
      // drawer's opening fetches arrive.
      const playwright::ScopedResponseListener capturing(page, capture_into(*this, open_responses));
      co_await icon.scroll_into_view_if_needed({.timeout = kIconScrollTimeout});
      co_await icon.click();
      co_await page.wait_for_timeout(kAfterIconClick);
    }

    const std::string keyword_slug = _slug(keyword);
    Json keyword_tabs = Json::array();
    for (std::size_t tab_index = 0; tab_index < tab_items.size(); ++tab_index) {
      const std::string tab_label(tab_items[tab_index].label);
      _report_progress({.stage = ProgressStage::trend_tab,
                        .detail = keyword,
                        .row = index + 1,
                        .row_count = icon_count,
                        .tab = static_cast<int>(tab_index) + 1,
                        .tab_count = static_cast<int>(tab_items.size()),
                        .tab_label = tab_label});
      // The drawer's opening responses count once, with the first tab visited.
      auto responses = std::make_shared<Json>(tab_index == 0 ? *open_responses : Json::array());
      {
        // With three opening responses and two more fetched after the first tab's click, the first
        // tab reports response_count 5; later tabs count only their own.
        const playwright::ScopedResponseListener capturing(page, capture_into(*this, responses));
        const playwright::FilterOptions with_label{.has_text = tab_label};
        // Takes the first tab element whose text contains the label, e.g. "PPC竞价" for key "ppc".
        // If none can be clicked within 10 s, the click throws and the whole flow fails.
        const playwright::Locator tab = page.locator(kTrendTabSelector).filter(with_label).first();
        co_await tab.click({.timeout = kTabClickTimeout});
        co_await page.wait_for_timeout(kAfterTabClick);
      }

      // A tab listed twice in options.trend_tabs gives the same section name, so the later visit
      // replaces that section's entries in files.
      const std::string section = trend_section_name(index + 1, keyword_slug, tab_items[tab_index].key);
      const playwright::Locator trend_container = page.locator(SellerSpriteScraper::TREND_ARCHIVE_SELECTOR).first();
      const SellerSpriteArchiver::SectionArgs archive_section{.section = section};
      files.update(co_await archiver.archive_locator(trend_container, archive_section));
      const std::string response_path =
          archiver
              .save_json({.section = section,
                          .filename = "responses.json",
                          .payload = Json{{"keyword", keyword}, {"tab", tab_label}, {"responses", *responses}}})
              .string();
      files[section + "_responses"] = response_path;
      keyword_tabs.push_back(Json{{"tab", tab_label},
                                  {"section", section},
                                  {"response_count", responses->size()},
                                  {"response_path", response_path}});
    }
    trend_details.push_back(Json{{"keyword", keyword}, {"tabs", std::move(keyword_tabs)}});

    // The next row starts only after this drawer is hidden. A missing close button, or a drawer
    // still visible after 10 s, throws and ends the flow.
    const playwright::Locator drawer = page.locator(SellerSpriteScraper::TREND_ARCHIVE_SELECTOR).first();
    co_await drawer.locator(kCloseButtonSelector).first().click({.timeout = kDrawerCloseTimeout});
    const playwright::WaitForOptions until_hidden{.state = "hidden", .timeout = kDrawerCloseTimeout};
    co_await drawer.wait_for(until_hidden);
  }
  co_return Json{{"trend_details", std::move(trend_details)}, {"files", std::move(files)}};
}

// Answers keywords in the order of data.items. Any other shape at any level gives an empty list
// instead of an error. Items without a usable value are skipped, so the list can be shorter than
// the number of rows it is paired with.
std::vector<std::string> SellerSpriteScraperSteps::_keywords_from_payload(const Json& payload) {
  if (!payload.is_object()) return {};
  const auto data = payload.find("data");
  if (data == payload.end() || !data->is_object()) return {};
  const auto items = data->find("items");
  if (items == data->end() || !items->is_array()) return {};

  std::vector<std::string> keywords;
  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    // Uses "keyword" unless it is empty, then "keywords"; text_form turns non-string values such
    // as 42 into text.
    const Json value = non_empty_or(item, "keyword", item.value("keywords", Json(nullptr)));
    if (!is_empty_value(value)) keywords.push_back(text_form(value));
  }
  return keywords;
}

// Exactly "all" selects every tab. Otherwise the comma-separated keys are trimmed and matched
// case-sensitively; unknown keys are dropped and repeats kept. For example, " google ,,Market"
// yields only google, and a list with no known key falls back to all five tabs.
std::vector<LabelEntry> SellerSpriteScraperSteps::_selected_trend_tabs(std::string_view trend_tabs) {
  if (trend_tabs == "all") return all_trend_tabs();
  std::vector<LabelEntry> selected;
  std::size_t piece_start = 0;
  // The <= bound also visits the piece after the last comma: "ppc," checks "ppc" and then an empty
  // piece, and "" checks one empty piece.
  while (piece_start <= trend_tabs.size()) {
    std::size_t comma = trend_tabs.find(',', piece_start);
    if (comma == std::string_view::npos) comma = trend_tabs.size();
    const std::string key = unicode_text::trim(trend_tabs.substr(piece_start, comma - piece_start));
    const auto found = std::find_if(SellerSpriteScraper::TREND_TABS.begin(), SellerSpriteScraper::TREND_TABS.end(),
                                    [&key](const LabelEntry& entry) { return entry.key == key; });
    if (found != SellerSpriteScraper::TREND_TABS.end()) selected.push_back(*found);
    piece_start = comma + 1;
  }
  return selected.empty() ? all_trend_tabs() : selected;
}

asio::awaitable<std::string> SellerSpriteScraperSteps::_keyword_from_trend_icon(playwright::Locator icon,
                                                                                int index) const {
  // The fallback counts rows from 1: index 0 gives "keyword_1".
  std::string fallback = "keyword_" + std::to_string(index + 1);
  std::string row_text;
  try {
    // Any failure to read the row text, including the 3 s timeout, yields the fallback instead of
    // failing the flow.
    row_text = co_await icon.locator(kRowSelector).inner_text({.timeout = kRowTextTimeout});
  } catch (const std::exception&) {
    co_return fallback;
  }
  // The keyword is the first trimmed line that is not empty, not all digits and not "AC": for
  // "3\nAC\nyoga mat\n1200" that is "yoga mat".
  for (const std::string& line : unicode_text::split_lines(row_text)) {
    std::string text = unicode_text::trim(line);
    if (!text.empty() && !unicode_text::is_all_digits(text) && text != "AC") co_return text;
  }
  co_return fallback;
}

std::string SellerSpriteScraperSteps::_slug(std::string_view value) { return unicode_text::name_slug(value); }

}  // namespace ravik::seller_sprite_legacy::scraping
