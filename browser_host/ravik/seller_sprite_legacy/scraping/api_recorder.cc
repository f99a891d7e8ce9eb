/*
 * Filters page responses down to the site's own background calls and keeps one JSON body per
 * section in payloads_, while succeeded_ records which sections hold a 2xx answer.
 * capture_json_response checks the URL and the call type before it reads any body, then hands the
 * parsed JSON to keep_payload, which decides whether it may replace what the section already
 * holds. get_payload and save_all only read payloads_.
 */
#include "ravik/seller_sprite_legacy/scraping/api_recorder.h"

#include "playwright/error.h"
#include "ravik/seller_sprite_legacy/scraping/run_files.h"
#include "ravik/seller_sprite_legacy/scraping/web_origin.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

bool is_background_call(const playwright::Response& response) {
  const std::string& type = response.resource_type();
  return (type == "xhr" || type == "fetch") && is_sellersprite_host(response.url());
}

// True when no known keyword longer than `url_keyword` (or as long and
// ordered before it) also occurs in `url`.
bool keyword_wins(std::string_view url, std::string_view url_keyword) {
  // A section's own keyword is never more specific than itself, because equal length also requires
  // strictly smaller. E.g. for the URL ".../keyword-miner/high/frequency-new" offered as
  // "keyword", the longer "frequency" occurs, so the call is left to the frequency section.
  for (const auto& [section, known] : SellerSpriteApiRecorder::KNOWN_URL_KEYWORDS()) {
    const bool more_specific =
        known.size() > url_keyword.size() || (known.size() == url_keyword.size() && known < url_keyword);
    if (more_specific && url.find(known) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& SellerSpriteApiRecorder::KNOWN_URL_KEYWORDS() {
  static const std::map<std::string, std::string, std::less<>> keywords{
      {"frequency", "frequency"},
      {"keyword_mining", "keyword"},
      {"keyword_reverse", "relation/reversing"},
      {"reverse_frequency", "high-frequency-words-new"},
      {"reverse_monthly", "relation/ta/monthly"},
      {"reverse_stats", "relation/stat-keywords"},
  };
  return keywords;
}

asio::awaitable<void> SellerSpriteApiRecorder::capture_json_response(playwright::Response response, CaptureArgs args) {
  const std::string& url = response.url();
  const std::string& url_keyword = args.url_keyword.get();
  // The cheap string tests come first, so no body is read for a response that another section
  // owns.
  if (url.find(url_keyword) == std::string::npos || !keyword_wins(url, url_keyword) || !is_background_call(response)) {
    co_return;
  }
  Json payload;
  try {
    payload = co_await response.json();
  } catch (const playwright::Error&) {
    co_return;  // the body is gone or is not JSON: not a payload
  }
  keep_payload(args.section.get(), response.status(), std::move(payload));
}

void SellerSpriteApiRecorder::keep_payload(const std::string& section, int status, Json payload) {
  // A 200 followed by a 403 keeps the 200; a 403 followed by a 200 ends with the 200; two errors
  // or two successes keep the later one.
  const bool success = status >= 200 && status < 300;
  if (success) {
    succeeded_.insert(section);
  } else if (succeeded_.contains(section)) {
    return;
  }
  payloads_[section] = std::move(payload);
}

Json SellerSpriteApiRecorder::get_payload(std::string_view section) const {
  const auto found = payloads_.find(section);
  return found == payloads_.end() ? Json() : *found;
}

Json SellerSpriteApiRecorder::save_all(const std::filesystem::path& directory) const {
  Json saved = Json::object();
  // Returning early keeps write_file_atomically from creating any directory.
  if (payloads_.empty()) return saved;
  for (const auto& [section, payload] : payloads_.items()) {
    const std::filesystem::path path = child_path(directory, section + ".json");
    // Indent 2, non-ASCII text kept as UTF-8, and invalid UTF-8 replaced rather than making dump
    // throw.
    write_file_atomically(path, payload.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    saved[section] = path.string();
  }
  return saved;
}

}  // namespace ravik::seller_sprite_legacy::scraping
