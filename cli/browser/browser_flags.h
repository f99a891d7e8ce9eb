// The flags that the browser subcommands share (window, time-out, run
// directory, search options, account), read into one record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/config_file.h"
#include "ravik/seller_sprite_legacy/domain/models.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"

namespace ravik::cli {

// Everything one browser subcommand reads from its flags.
struct BrowserFlags {
  bool headless = false;
  int timeout_ms = seller_sprite_legacy::scraping::SellerSpriteScraper::DEFAULT_TIMEOUT_MS;
  std::string run_dir;                               // empty: a fresh directory under runs_root
  std::optional<std::filesystem::path> runs_root{};  // config.toml's runs_dir; none: ./runs
  bool ask_account = false;
  bool trace = false;    // a Playwright trace in run_dir/trace.zip
  bool verbose = false;  // each step of the operation as a line on standard error
  bool json = false;     // the result as JSON on a terminal too (result_as_json)
  seller_sprite_legacy::domain::SellerSpriteCollectOptions options;
};

// Which groups of flags a subcommand takes.
enum FlagGroup : unsigned {
  kRunDir = 1u << 0,
  kKeyword = 1u << 1,
  kAsin = 1u << 2,
  kMarket = 1u << 3,  // --site, --period
  kPhraseCount = 1u << 4,
  kTrends = 1u << 5,  // --trend-limit, --trend-tabs
  kUrl = 1u << 6,
  kAccount = 1u << 7,
};

// Adds --headless, --timeout-ms, --verbose and --json, and the flags of
// `groups` (FlagGroup bits), to `command`, each read into `flags`.
void add_flags(CLI::App& command, BrowserFlags& flags, unsigned groups);

// Puts the values of `defaults` into `flags` where `command` has the flag
// and its command line left it out; the runs folder always (it has no flag).
void apply_config_defaults(const CLI::App& command, BrowserFlags& flags, const app::ConfigDefaults& defaults);

// The folder that a run without --run-dir gets its directory in: the
// configured one (config.toml's runs_dir), else ./runs.
std::filesystem::path runs_root(const std::optional<std::filesystem::path>& configured);

}  // namespace ravik::cli
