#include "app/internal/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "process/spawn.h"

namespace ravik::app::detail {
namespace {

constexpr std::size_t kKeptOutputBytes = 2048;

// Waits up to `timeout` for `fd` to turn readable; a signal's interruption
// only shortens the wait.
bool readable_within(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  process::SpawnRequest request{.argv = argv,
                                .environment = environment,
                                .stdin_fd = -1,
                                .stdout_fd = output[1],
                                .stderr_fd = output[1],
                                .working_dir = {},
                                .end_with_parent = true};
  try {
    pid_ = process::spawn(request);
  } catch (...) {
    ::close(output[0]);
    ::close(output[1]);
    throw;
  }
  ::close(output[1]);
  output_fd_ = output[0];
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    const int error = errno;
    end();
    ::close(output_fd_);
    throw std::system_error(error, std::generic_category(), "pidfd_open");
  }
}

ChildProcess::~ChildProcess() {
  end();
  ::close(pidfd_);
  ::close(output_fd_);
}

std::string ChildProcess::read_output() {
  std::string read;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(output_fd_, buffer, sizeof buffer);
    if (count > 0) {
      read.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    output_ended_ = count == 0;
    break;  // the end of the output, or nothing more for now (EAGAIN)
  }
  tail_ += read;
  if (tail_.size() > kKeptOutputBytes) tail_.erase(0, tail_.size() - kKeptOutputBytes);
  return read;
}

std::string ChildProcess::last_output_line() const {
  std::size_t end = tail_.size();
  while (end > 0) {
    const std::size_t start = tail_.rfind('\n', end - 1);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    const std::string line = tail_.substr(first, end - first);
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

bool ChildProcess::has_exited() const { return reaped_ || readable_within(pidfd_, std::chrono::milliseconds(0)); }

int ChildProcess::end(std::chrono::milliseconds grace) {
  if (reaped_) return wait_status_;
  // The child alone is asked first, so that it can end its own children in
  // order (Chromium then removes what it keeps in the temporary directory).
  // The exited child stays a zombie until reaped below, so its process
  // group id cannot pass to another group meanwhile.
  if (!has_exited()) {
    ::kill(pid_, SIGTERM);
    readable_within(pidfd_, grace);
  }
  ::kill(-pid_, SIGKILL);
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return wait_status_;
}

}  // namespace ravik::app::detail
