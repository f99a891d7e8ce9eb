// How the collector tells the SellerSprite web origin (site_origin.h) and
// its domain apart from other addresses: the accepted origin settings and
// the matching of response URLs against the site's domain.
#pragma once

#include <string>
#include <string_view>

#include "ravik/export/browser_host_export.h"
#include "ravik/seller_sprite_legacy/scraping/site_origin.h"

namespace ravik::seller_sprite_legacy::scraping {

// `configured` (the variable's value; empty: the default origin) without its
// trailing "/", when it is an accepted origin "scheme://host[:port]" (no user,
// path, query or fragment). Throws SellerSpriteConfigError otherwise.
RAVIK_BROWSER_HOST_EXPORT std::string accepted_origin(std::string_view configured);

// The site's domain name in lower case, as matched against response URLs:
// the origin's host without a leading "www.", with ":port" when the origin
// names a port ("sellersprite.com", "127.0.0.1:8123").
RAVIK_BROWSER_HOST_EXPORT const std::string& sellersprite_domain();

// True when the lower-cased `url` contains `sellersprite_domain()` anywhere.
RAVIK_BROWSER_HOST_EXPORT bool is_sellersprite_url(std::string_view url);

// True when `url`'s host (with its port) is the site's domain or a subdomain
// of it: a request the site's pages made to the site itself.
RAVIK_BROWSER_HOST_EXPORT bool is_sellersprite_host(std::string_view url);

}  // namespace ravik::seller_sprite_legacy::scraping
