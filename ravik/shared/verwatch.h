// The version notice: tells the user on standard error that a newer release
// of the CLI is on the package index, asking the index at most once a day
// and keeping its answer in "~/.config/ravik/pypi_version_cache.json".
#pragma once

#include <filesystem>
#include <string_view>

#include "ravik/export/verwatch_export.h"

namespace ravik::shared::verwatch {

// CONFIG_DIR / "pypi_version_cache.json", computed on first use.
RAVIK_VERWATCH_EXPORT const std::filesystem::path& CACHE_FILE();

// Prints the update hint when the package index has a newer release. Never
// throws: every failure ends the check silently. A cache less than a day old
// answers without the network; otherwise, unless a query failed less than an
// hour ago, the index is asked. The hint is shown only for a
// plain version text (letters, digits and ".+-_!", at most 64 characters):
// a version text from the index or the cache with anything else in it, such
// as terminal escape sequences, is never printed.
RAVIK_VERWATCH_EXPORT void check_and_notify();

// True when `latest` is a newer version than `current`.
[[nodiscard]] RAVIK_VERWATCH_EXPORT bool is_newer_available(std::string_view current, std::string_view latest);

}  // namespace ravik::shared::verwatch
