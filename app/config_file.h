// The user's defaults kept in CONFIG_DIR/config.toml: the site, period,
// window, batch pause, runs folder and trend options that a command takes
// when its command line does not give them. Every front end reads them here
// and decides itself which of its flags they stand in for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ravik/export/app_export.h"

namespace ravik::app {

// What the file says; a key it leaves out is unset. Values are checked as
// the flags of the same meaning check them, and kept in the flags' form
// (site and period codes in lower case).
struct ConfigDefaults {
  std::optional<std::string> site;
  std::optional<std::string> period;
  std::optional<bool> headless;
  std::optional<double> pause_seconds;
  std::optional<std::filesystem::path> runs_dir;  // absolute, "~/" resolved
  std::optional<std::int64_t> trend_limit;
  std::optional<std::string> trend_tabs;
};

// The keys the file may hold, in the order the documentation lists them.
inline constexpr std::string_view kConfigKeys[] = {"site",     "period",      "headless",  "pause",
                                                   "runs_dir", "trend_limit", "trend_tabs"};

// A configuration file that cannot be used as it stands; what() names the
// file and, where there is one, the line ("<file> 第 3 行：...").
class RAVIK_APP_EXPORT ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The defaults in `file`: none when it does not exist. Throws
// ConfigFileError for a file that cannot be read, is not TOML, or holds an
// unknown key, a value of the wrong type or one its flag would refuse.
RAVIK_APP_EXPORT ConfigDefaults read_config_file(const std::filesystem::path& file);

// The defaults in CONFIG_DIR/config.toml, as read_config_file reads them;
// none when CONFIG_DIR cannot be found (the commands that need it say so).
RAVIK_APP_EXPORT ConfigDefaults read_user_config();

}  // namespace ravik::app
