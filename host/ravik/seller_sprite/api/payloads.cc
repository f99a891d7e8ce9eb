/*
 * Builds the JSON bodies of the four SellerSprite request kinds and the referer URL sent with
 * them. Every body starts from common_body's market, month, page and size, each taking a default
 * when its parameter is empty. The builders then add their own subject fields. build_referer reads
 * a built payload back, so it sees the upper-cased market and ASIN.
 */
#include "ravik/seller_sprite/api/payloads.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace ravik::seller_sprite::api {
namespace {

std::string upper_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  return text;
}

// Marketplace, month and paging, which every request body carries.
Json common_body(const Json& params) {
  // An absent or empty market becomes "us", and any market is upper-cased, so "jp" gives "JP".
  // Emptiness follows is_empty_value, so a page of 0 or a size of 0 falls back to 1 or 50.
  return Json{{"market", upper_ascii(text_form(non_empty_or(params, "market", "us")))},
              {"month", non_empty_or(params, "month", "")},
              {"page", non_empty_or(params, "page", 1)},
              {"size", non_empty_or(params, "size", 50)}};
}

// Copies the non-empty entries among `keys` from `params` into `body`.
void copy_present(const Json& params, std::initializer_list<const char*> keys, Json& body) {
  for (const char* key : keys) {
    // Entries that are absent or empty (such as "" or an empty list) are left out of the body
    // rather than sent empty.
    if (!is_empty_entry(params, key)) body[key] = params.at(key);
  }
}

// Percent-encodes `text` for use as one query value or path segment.
std::string url_escape(const std::string& text) {
  // The escaped copy is freed with curl_free by the unique_ptr, after being copied into the
  // returned string.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  if (!escaped) throw std::runtime_error("cannot URL-encode a referer value");
  return escaped.get();
}

std::string page_path(const std::string& scenario_id) {
  // The known scenarios map to fixed paths; any other id is percent-encoded as a single segment,
  // so "a/b?c" gives "/v3/a%2Fb%3Fc".
  if (scenario_id == "competitor-lookup") return "/v3/competitor-lookup";
  if (scenario_id == "product-research") return "/v3/product-research";
  if (scenario_id == "keyword-miner") return "/v3/keyword-miner";
  if (scenario_id == "keyword-reverse") return "/v3/keyword-reverse";
  return "/v3/" + url_escape(scenario_id);
}

}  // namespace

Json make_competitor_payload(const Json& params) {
  Json body = common_body(params);
  copy_present(params, {"keyword", "asins"}, body);
  return body;
}

Json make_product_research_payload(const Json& params) {
  Json body = common_body(params);
  copy_present(params, {"keyword", "nodeIdPath"}, body);
  return body;
}

Json make_keyword_miner_payload(const Json& params) {
  // The subject goes in first so it leads the ordered object, and update appends the common fields
  // after it. text_form turns a keyword of 42 into "42".
  Json body = {{"keyword", text_form(non_empty_or(params, "keyword", ""))}};
  body.update(common_body(params));
  return body;
}

Json make_keyword_reverse_payload(const Json& params) {
  // The ASIN is upper-cased: "b0test1234" becomes "B0TEST1234".
  Json body = {{"asin", upper_ascii(text_form(non_empty_or(params, "asin", "")))}};
  body.update(common_body(params));
  return body;
}

std::string build_referer(const Json& payload, const std::string& scenario_id) {
  std::string referer = SELLER_SPRITE_ORIGIN + page_path(scenario_id);
  char separator = '?';
  // Keys are appended in this fixed order, empty ones skipped. The first present key gets "?" and
  // each later key gets "&".
  for (const char* key : {"keyword", "asin", "market"}) {
    if (is_empty_entry(payload, key)) continue;
    referer += separator;
    referer += key;
    referer += '=';
    referer += url_escape(text_form(payload.at(key)));
    separator = '&';
  }
  return referer;
}

}  // namespace ravik::seller_sprite::api
