// BrowserTempDir: the folder where one run's Playwright driver and Chromium
// keep their temporary files, instead of the system's: a run that is killed
// leaves Chromium's folders (org.chromium.Chromium.*) and the driver's
// behind, and only a folder of our own can be cleaned up afterwards.
//
// The folders live under one root of the user's own in the system's
// temporary folder (Chromium keeps a socket there, whose path must stay
// short). A run holds a lock on its folder for as long as it lives, so the
// next run can tell which folders belong to runs that have ended and
// removes them first.
#pragma once

#include <filesystem>

namespace ravik::seller_sprite_legacy::scraping {

class BrowserTempDir {
 public:
  // Removes the folders under `root` that no live run holds, then makes and
  // locks this run's folder (owner-only). `root` is made owner-only when
  // missing. Throws std::filesystem::filesystem_error when it cannot be
  // made, or when `root` is not a folder that only this user can enter (a
  // shared temporary folder where someone else made it first).
  explicit BrowserTempDir(const std::filesystem::path& root);

  // TMPDIR (else /tmp) / "ravik-browser-<uid>".
  static std::filesystem::path default_root();
  // Removes the folder and releases it.
  ~BrowserTempDir();
  BrowserTempDir(const BrowserTempDir&) = delete;
  BrowserTempDir& operator=(const BrowserTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_fd_ = -1;
};

}  // namespace ravik::seller_sprite_legacy::scraping
