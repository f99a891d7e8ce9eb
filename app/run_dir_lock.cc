#include "app/run_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "app/run_layout.h"

namespace ravik::app {
namespace fs = std::filesystem;
namespace {

// True when `dir` holds its lock file and nothing else.
bool holds_only_the_lock_file(const fs::path& dir) {
  std::error_code error;
  fs::directory_iterator entry(dir, error);
  if (error || entry == fs::directory_iterator() || entry->path().filename() != run_layout::kLockFile) return false;
  entry.increment(error);
  return !error && entry == fs::directory_iterator();
}

RunDirBusy busy(const fs::path& run_dir) {
  return RunDirBusy("运行目录 " + run_dir.string() +
                    " 正被另一个 ravik 命令使用（可能是同一目录的另一次批量或继续运行）；请等它结束后再试");
}

}  // namespace

void refuse_held_run_dir(const fs::path& run_dir) {
  const fs::path file = run_dir / run_layout::kLockFile;
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return;  // nobody made it, so nobody holds it
  const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  if (held) throw busy(run_dir);
}

RunDirLock::RunDirLock(const fs::path& run_dir, std::vector<fs::path> made_folders)
    : run_dir_(run_dir), made_folders_(std::move(made_folders)) {
  const fs::path file = run_dir / run_layout::kLockFile;
  // Not inherited: the driver and the browser must not keep the lock after
  // the command is gone.
  descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (descriptor_ < 0) {
    const int error = errno;
    remove_what_is_left_empty();
    throw std::runtime_error("无法创建运行目录的锁文件 " + file.string() + "：" + std::strerror(error));
  }
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  // A busy directory holds the other command's lock file, so nothing of it
  // is empty.
  if (error != EWOULDBLOCK) remove_what_is_left_empty();
  ::close(descriptor_);
  if (error == EWOULDBLOCK) throw busy(run_dir);
  throw std::runtime_error("无法锁定运行目录 " + run_dir.string() + "：" + std::strerror(error));
}

RunDirLock::~RunDirLock() {
  remove_what_is_left_empty();
  ::close(descriptor_);
}

void RunDirLock::remove_what_is_left_empty() const noexcept {
  std::error_code not_removed;  // then it stays, as it is
  if (descriptor_ >= 0 && holds_only_the_lock_file(run_dir_)) fs::remove(run_dir_ / run_layout::kLockFile, not_removed);
  // A folder with anything in it is not removed, and neither are the ones
  // around it.
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    if (!fs::remove(*folder, not_removed)) return;
  }
}

}  // namespace ravik::app
