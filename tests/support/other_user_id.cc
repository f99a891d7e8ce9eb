/*
 * Switches a process to another user id, by setuid as root or otherwise through a new user
 * namespace whose uid_map maps the wanted id to the caller's. The attempt is probed in a forked
 * child so that the test process keeps its own id.
 */
#include "tests/support/other_user_id.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravik::test_support {

bool take_user_id(uid_t uid) {
  const uid_t own = ::geteuid();
  if (own == 0) return ::setuid(uid) == 0;
  // The kernel refuses CLONE_NEWUSER to a multi-threaded process, hence the single-thread rule.
  if (::unshare(CLONE_NEWUSER) != 0) return false;
  // The new namespace maps nobody until its map is written: one line, the
  // wanted id inside for the own id outside.
  const int map = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
  if (map < 0) return false;
  const std::string line = std::to_string(uid) + " " + std::to_string(own) + " 1\n";
  const bool written = ::write(map, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(map);
  return written && ::getuid() == uid;
}

std::optional<std::string> why_user_id_cannot_be_taken(uid_t uid) {
  const std::string how = ::geteuid() == 0 ? "setuid" : "a user namespace of its own";
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork to try taking user id " + std::to_string(uid) + ": " + std::strerror(errno);
  // The child reports failure through its exit status as the errno value, using EPERM when errno
  // is zero.
  if (child == 0) ::_exit(take_user_id(uid) ? 0 : (errno != 0 ? errno : EPERM));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
  return "cannot take user id " + std::to_string(uid) + " through " + how + ": " + std::strerror(code);
}

}  // namespace ravik::test_support
