#include "app/run_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/run_layout.h"

namespace ravik::app {

RunDirLock::RunDirLock(const std::filesystem::path& run_dir) {
  const std::filesystem::path file = run_dir / run_layout::kLockFile;
  // Not inherited: the driver and the browser must not keep the lock after
  // the command is gone.
  descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (descriptor_ < 0)
    throw std::runtime_error("无法创建运行目录的锁文件 " + file.string() + "：" + std::strerror(errno));
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  ::close(descriptor_);
  if (error == EWOULDBLOCK) {
    throw RunDirBusy("运行目录 " + run_dir.string() +
                     " 正被另一个 ravik 命令使用（可能是同一目录的另一次批量或继续运行）；请等它结束后再试");
  }
  throw std::runtime_error("无法锁定运行目录 " + run_dir.string() + "：" + std::strerror(error));
}

RunDirLock::~RunDirLock() { ::close(descriptor_); }

}  // namespace ravik::app
