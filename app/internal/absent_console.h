// The console of an operation whose caller gave none: nobody is there to
// answer, so a login hand-over's prompt fails at once, as at the end of
// input, instead of falling back to the process's terminal.
#pragma once

#include <memory>

#include "ravik/seller_sprite_legacy/scraping/console_prompt.h"

namespace ravik::app {

// `console`, or an absent one when it is null.
std::shared_ptr<seller_sprite_legacy::scraping::Console> console_or_absent(
    std::shared_ptr<seller_sprite_legacy::scraping::Console> console);

}  // namespace ravik::app
