// The trace viewer's parts that need no browser: the server's address in
// its output, and how a child process is ended.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app/internal/child_process.h"
#include "app/internal/trace_viewer_parts.h"

namespace ravik::app {
namespace {

using detail::ChildProcess;

TEST(TraceViewerTest, TheAddressIsTakenFromACompleteListeningLineOnly) {
  struct Case {
    std::string output;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"\nListening on http://127.0.0.1:40123\n", "http://127.0.0.1:40123"},
      {"a warning\r\nListening on http://127.0.0.1:9323\r\n", "http://127.0.0.1:9323"},
      {"\nListening on http://127.0.0.1:401", std::nullopt},  // more of the port may follow
      {"Listening on ws://127.0.0.1:1\n", std::nullopt},
      {"Error: Trace file x does not exist!\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(detail::viewer_address_in(c.output), c.address);
  }
}

// Reads `child`'s output until it holds a whole line; answers it.
std::string first_line(ChildProcess& child) {
  std::string output;
  while (output.find('\n') == std::string::npos && !child.output_ended()) {
    pollfd entry{.fd = child.output_fd(), .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 10000) <= 0) break;
    output += child.read_output();
  }
  return output.substr(0, output.find('\n'));
}

// True once the process behind `pidfd` has exited, waiting up to 10 s.
bool exits(int pidfd) {
  pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 10000) == 1;
}

TEST(TraceViewerTest, EndingAChildKillsWhatIgnoresSigtermAndWhatItLeftBehind) {
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  {
    SCOPED_TRACE("a child that ignores SIGTERM");
    ChildProcess stubborn({"/bin/sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, environment);
    ASSERT_EQ(first_line(stubborn), "ready");
    const int status = stubborn.end(std::chrono::milliseconds(100));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(stubborn.end(), status) << "a second end answers the same";
  }
  {
    SCOPED_TRACE("a child that exited and left a process in its group");
    ChildProcess parent({"/bin/sh", "-c", "trap '' TERM; sleep 300 & echo $!; exit 3"}, environment);
    const pid_t left = std::stoi(first_line(parent));
    const int left_handle = static_cast<int>(::syscall(SYS_pidfd_open, left, 0));
    ASSERT_GE(left_handle, 0);
    ASSERT_TRUE(exits(parent.exit_fd()));
    const int status = parent.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_TRUE(exits(left_handle)) << "the sleep was left running";
    ::close(left_handle);
  }
}

}  // namespace
}  // namespace ravik::app
