/*
 * Tracks processes through pidfds so a test can later ask whether every process it saw has ended.
 * watch opens one pidfd per new pid and records why when it cannot. still_running polls each
 * handle against one shared deadline. all_ended reports pids that could not be watched, those
 * still running, and those that ended but await reaping. Handles close only in the destructor, so
 * each stays tied to its process.
 */
#include "tests/support/process_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/proc_file.h"

namespace ravik::test_support {
namespace {

// The command line of `pid` for a failure message, or "" once it is gone.
std::string command_of(pid_t pid) {
  std::string command = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
  // cmdline separates the arguments with NUL bytes.
  std::replace(command.begin(), command.end(), '\0', ' ');
  constexpr std::size_t kShown = 160;
  if (command.size() > kShown) command = command.substr(0, kShown) + "...";
  return command;
}

// True when the process behind `handle` has exited as our child and waits
// to be reaped.
bool unreaped_child(int handle) {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped and WNOHANG keeps the call from blocking; si_pid stays zero
  // when nothing is waiting.
  return ::waitid(P_PIDFD, static_cast<id_t>(handle), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

}  // namespace

ProcessWatch::~ProcessWatch() {
  for (const auto& [pid, handle] : handles_) ::close(handle);
}

void ProcessWatch::watch(pid_t pid) {
  // Each pid number is opened at most once; a later call for the same number does nothing.
  if (!seen_.insert(pid).second) return;
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    handles_.emplace(pid, handle);
  } else if (errno != ESRCH) {  // ESRCH: it ended between being listed and now
    unwatchable_.push_back("process " + std::to_string(pid) + " could not be watched: " + std::strerror(errno));
  }
}

void ProcessWatch::watch(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) watch(pid);
}

std::vector<pid_t> ProcessWatch::still_running(std::chrono::milliseconds grace) const {
  std::vector<pid_t> running;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (const auto& [pid, handle] : handles_) {
    // One deadline covers the whole loop: with a grace of 500 ms, a first poll that takes 300 ms
    // leaves 200 ms for the rest, and 0 once past, so poll then only checks.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd exited{handle, POLLIN, 0};
    // A pidfd reads as ready once its process has exited; a timeout or an error counts the process
    // as running.
    if (::poll(&exited, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) running.push_back(pid);
  }
  return running;
}

::testing::AssertionResult ProcessWatch::all_ended(std::chrono::milliseconds grace) const {
  if (seen_.empty()) return ::testing::AssertionFailure() << "no process was watched, so none could be seen left over";
  std::string problems;
  for (const std::string& reason : unwatchable_) problems += reason + "\n";
  const std::vector<pid_t> running = still_running(grace);
  for (pid_t pid : running) {
    problems += "process " + std::to_string(pid) + " still runs after " + std::to_string(grace.count()) +
                " ms: " + command_of(pid) + "\n";
  }
  for (const auto& [pid, handle] : handles_) {
    if (std::find(running.begin(), running.end(), pid) == running.end() && unreaped_child(handle)) {
      problems += "process " + std::to_string(pid) + " ended but was never reaped\n";
    }
  }
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

}  // namespace ravik::test_support
