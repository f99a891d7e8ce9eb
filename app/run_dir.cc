/*
 * Chooses a command's run directory, makes it, and records every folder the call created so that a
 * RunDirLock can take them back. A requested directory is accepted only when it is new or empty.
 * Without a request, a name built from the UTC minute and the subject is tried under the runs
 * root, with numbered suffixes until one is created. Run identifiers join the UTC second and a
 * random hex suffix.
 */
#include "app/run_dir.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "app/run_dir_lock.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::app {
namespace fs = std::filesystem;
namespace {

// Names tried for a fresh run directory: the plain one, then "_2" and on;
// that many runs of one subject in one minute do not happen.
constexpr int kFreshNameAttempts = 1000;

[[noreturn]] void fail_to_create(const fs::path& dir, const std::error_code& error) {
  throw std::runtime_error("无法创建运行目录 " + dir.string() + "：" + error.message());
}

// The UTC time of `time` in the strftime `format`.
std::string utc_stamp(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  // gmtime_r fills the caller's struct instead of a shared one, and 32 bytes hold the 15
  // characters of the longest format used here.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, format, &utc);
  return stamp;
}

// The subject as the collector names its folders, with "-" between words.
std::string folder_label(std::string_view subject) {
  std::string label = seller_sprite_legacy::scraping::unicode_text::name_slug(subject);
  // The slug's underscores become dashes, and trailing dashes are dropped because the length cut
  // can end on one.
  std::replace(label.begin(), label.end(), '_', '-');
  while (!label.empty() && label.back() == '-') label.pop_back();  // a word cut at the end
  return label;
}

// Creates `dir` and whichever of its ancestors are missing, adding each one
// this call made to `made`, outermost first.
void make_missing_folders(const fs::path& dir, std::vector<fs::path>& made) {
  std::vector<fs::path> missing;
  std::error_code error;
  // Walks up from dir until it reaches a path that exists, and stops at the filesystem root so the
  // loop always ends.
  for (fs::path folder = dir; !fs::exists(fs::symlink_status(folder, error)); folder = folder.parent_path()) {
    if (folder == folder.parent_path()) break;
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (fs::create_directory(*folder, error)) made.push_back(*folder);
    if (error) fail_to_create(*folder, error);
  }
}

RunLocation requested_run_dir(const fs::path& requested) {
  RunLocation location{make_run_id(), absolute_run_dir(requested)};
  make_missing_folders(location.run_dir, location.made_folders);
  // The run directory itself was just made by this call, so it is empty and needs no further
  // check.
  if (!location.made_folders.empty() && location.made_folders.back() == location.run_dir) return location;
  std::error_code error;
  if (!fs::is_directory(location.run_dir, error)) {
    fail_to_create(location.run_dir, error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  const bool empty = fs::is_empty(location.run_dir, error);
  if (error) fail_to_create(location.run_dir, error);
  if (empty) return location;
  // Throws RunDirBusy first when another command holds the lock, so a run still in progress is
  // reported as such.
  refuse_held_run_dir(location.run_dir);  // that says more than "in use"
  throw RunDirInUse(location.run_dir);
}

RunLocation fresh_run_dir(const fs::path& runs_root, std::string_view subject) {
  RunLocation location{make_run_id(), {}};
  const fs::path root = absolute_run_dir(runs_root);
  make_missing_folders(root, location.made_folders);
  const std::string name = fresh_run_dir_name(std::chrono::system_clock::now(), subject);
  std::error_code error;
  for (int attempt = 1; attempt <= kFreshNameAttempts; ++attempt) {
    location.run_dir = root / (attempt == 1 ? name : name + "_" + std::to_string(attempt));
    // create_directory answers false with no error when the name exists, so the loop moves on;
    // attempt 2 tries, e.g., 20261213-0512_yoga-mat_2.
    if (fs::create_directory(location.run_dir, error)) {
      location.made_folders.push_back(location.run_dir);
      return location;
    }
    if (error) fail_to_create(location.run_dir, error);
  }
  throw std::runtime_error("无法在 " + root.string() + " 下找到未占用的运行目录名");
}

}  // namespace

RunDirInUse::RunDirInUse(const fs::path& run_dir)
    : std::runtime_error("运行目录 " + run_dir.string() +
                         " 中已有文件，本次运行的文件不能与之混在一起：请换一个新目录，"
                         "或去掉 --run-dir，由 ravik 在 ./runs 下新建一个") {}

std::string make_run_id() {
  static thread_local std::mt19937 random{std::random_device{}()};
  char suffix[8];
  // Masking to 24 bits gives exactly six hex digits, which fit the 8-byte buffer with the
  // terminating NUL; the generator is seeded once per thread.
  std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xffffff));
  return utc_stamp(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S") + "-" + suffix;
}

fs::path absolute_run_dir(const fs::path& given) {
  std::error_code error;
  fs::path dir = fs::absolute(given, error).lexically_normal();
  if (error) fail_to_create(given, error);
  // lexically_normal keeps a trailing separator as an empty filename, so /a/b/ becomes /a/b here,
  // while the root / is kept because it has no relative path.
  if (dir.filename().empty() && dir.has_relative_path()) dir = dir.parent_path();
  return dir;
}

std::string address_host(std::string_view url) {
  if (const std::size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t user_end = url.rfind('@'); user_end != std::string_view::npos) url.remove_prefix(user_end + 1);
  return std::string(url);
}

std::string fresh_run_dir_name(std::chrono::system_clock::time_point time, std::string_view subject) {
  std::string name = utc_stamp(time, "%Y%m%d-%H%M");
  if (!subject.empty()) name += "_" + folder_label(subject);
  return name;
}

RunLocation prepare_run_dir(const std::optional<fs::path>& requested, const fs::path& runs_root,
                            std::string_view subject) {
  return requested ? requested_run_dir(*requested) : fresh_run_dir(runs_root, subject);
}

}  // namespace ravik::app
