// The SellerSprite web origin that the collector's page addresses live on.
//
// "https://www.sellersprite.com" unless the environment variable
// RAVIK_SELLERSPRITE_ORIGIN names another origin (the local stand-in site
// for tests and the demo). Read on first use and kept once it is accepted.
// The automatic login types the account's password into pages of this
// origin, so only https:// origins are accepted, and http:// only for this
// machine (127.0.0.0/8, [::1], localhost).
#pragma once

#include <string>

#include "ravik/export/browser_host_export.h"

namespace ravik::seller_sprite_legacy::scraping {

// Scheme, host and optional port, without a trailing "/". Throws
// seller_sprite::domain::SellerSpriteConfigError, naming the variable, when
// RAVIK_SELLERSPRITE_ORIGIN holds an origin that is not accepted.
RAVIK_BROWSER_HOST_EXPORT const std::string& sellersprite_origin();

}  // namespace ravik::seller_sprite_legacy::scraping
