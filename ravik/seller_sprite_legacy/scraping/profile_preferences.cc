/*
 * Turns off the browser's password saving, automatic sign-in and translation offers in a profile
 * by merging fixed settings into its Default/Preferences JSON file and writing the result back
 * atomically. A missing file counts as empty, and a file that is not a JSON object is moved aside
 * as Preferences.bad.
 */
#include "ravik/seller_sprite_legacy/scraping/internal/profile_preferences.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ravik/seller_sprite_legacy/scraping/run_files.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

namespace fs = std::filesystem;

// The preferences in `path`: an empty object when the file does not exist,
// a discarded value when it is not JSON.
Json read_preferences(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only ENOENT means no preferences yet; any other open failure is thrown with its errno.
    if (errno == ENOENT) return Json::object();
    throw fs::filesystem_error("无法读取浏览器配置", path, std::error_code(errno, std::generic_category()));
  }
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    throw fs::filesystem_error("无法读取浏览器配置", path, std::make_error_code(std::errc::io_error));
  }
  // allow_exceptions is false: unparsable text yields a discarded value instead of an exception.
  return Json::parse(text, nullptr, false);
}

}  // namespace

const Json& BROWSER_OFFERS_OFF() {
  static const Json preferences = {
      {"credentials_enable_service", false},
      {"credentials_enable_autosignin", false},
      {"profile", {{"password_manager_enabled", false}}},
      {"translate", {{"enabled", false}}},
  };
  return preferences;
}

void turn_off_browser_offers(const fs::path& profile_dir) {
  const fs::path path = profile_dir / "Default" / "Preferences";
  Json preferences = read_preferences(path);
  if (!preferences.is_object()) {
    // "Preferences" has no extension, so this renames it to Preferences.bad; a missing file never
    // gets here, since it reads as an object.
    fs::rename(path, fs::path(path).replace_extension(".bad"));
    preferences = Json::object();
  }
  // A merge patch: nested objects merge key by key, so other keys under "profile" survive.
  preferences.merge_patch(BROWSER_OFFERS_OFF());
  // error_handler_t::replace writes invalid UTF-8 as U+FFFD instead of throwing.
  write_file_atomically(path, preferences.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace ravik::seller_sprite_legacy::scraping
