#include "ravik/seller_sprite_legacy/scraping/internal/browser_temp_dir.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravik::seller_sprite_legacy::scraping {
namespace {

namespace fs = std::filesystem;

// Live runs' folders; a folder is made under kNewPrefix, locked, and only
// then renamed to its run name, so a run that sweeps never sees a folder
// that its maker has not locked yet.
constexpr std::string_view kRunPrefix = "run-";
constexpr std::string_view kNewPrefix = "new-";

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

int open_folder(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Removes the run folders under `root` whose lock nobody holds.
void remove_ended_runs(const fs::path& root) {
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::path& folder = it->path();
    if (!folder.filename().string().starts_with(kRunPrefix)) continue;
    const int fd = open_folder(folder);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    ::close(fd);
  }
}

// Makes `root` owner-only when missing, and refuses one that is a link,
// not a folder, someone else's, or open to others.
void make_private_root(const fs::path& root) {
  fs::create_directories(root.parent_path());
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) fail("无法创建浏览器临时目录", root, errno);
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) fail("无法创建浏览器临时目录", root, errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    fail("浏览器临时目录不是当前用户独有的目录，请删除它或把 TMPDIR 设为另一个目录", root, EPERM);
  }
}

}  // namespace

fs::path BrowserTempDir::default_root() {
  return fs::temp_directory_path() / ("ravik-browser-" + std::to_string(::geteuid()));
}

BrowserTempDir::BrowserTempDir(const fs::path& root) {
  make_private_root(root);
  remove_ended_runs(root);
  std::string made = (root / (std::string(kNewPrefix) + "XXXXXX")).string();
  if (::mkdtemp(made.data()) == nullptr) fail("无法创建浏览器临时目录", root, errno);
  lock_fd_ = open_folder(made);
  if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (lock_fd_ >= 0) ::close(lock_fd_);
    ::rmdir(made.c_str());
    fail("无法锁定浏览器临时目录", made, error);
  }
  const fs::path made_path(made);
  path_ = root / (std::string(kRunPrefix) + made_path.filename().string().substr(kNewPrefix.size()));
  if (::rename(made.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::close(lock_fd_);
    ::rmdir(made.c_str());
    fail("无法创建浏览器临时目录", path_, error);
  }
}

BrowserTempDir::~BrowserTempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  ::close(lock_fd_);
}

}  // namespace ravik::seller_sprite_legacy::scraping
