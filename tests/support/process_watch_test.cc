/*
 * Exercises ProcessWatch against forked children that either exit at once or sit in pause() until
 * a signal. The table test covers nothing watched, a reaped child, a child reaped before it was
 * named, an unreaped zombie and a child still running; the other two tests cover an id that cannot
 * be watched and an id named twice. Each test reaps or kills and reaps its children so none
 * outlives it.
 */
#include "tests/support/process_watch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace ravik::test_support {
namespace {

using std::chrono::milliseconds;

// A child that exits at once (`exits`) or waits for a signal.
pid_t start_child(bool exits) {
  // In the child, std::_Exit ends the process without running atexit handlers or flushing stdio
  // copied from the test binary.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!exits) ::pause();
    std::_Exit(0);
  }
  return pid;
}

void reap(pid_t pid) { ::waitpid(pid, nullptr, 0); }

// Success maps to "", so each case compares failure text only.
std::string failure_of(const ::testing::AssertionResult& result) { return result ? "" : result.message(); }

TEST(ProcessWatchTest, EndsOnlyWhenSomethingWasWatchedAndEveryProcessEndedAndWasReaped) {
  struct Case {
    std::string name;
    bool watch_a_child;
    bool child_exits;
    bool reaped_before_watching;
    bool reaped_before_check;
    std::string failure;  // "" when the check passes
  };
  const Case cases[] = {
      {"nothing watched", false, true, false, false, "no process was watched"},
      {"a child that ended and was reaped", true, true, false, true, ""},
      {"a child gone before it was watched", true, true, true, true, ""},
      {"a child that ended unreaped", true, true, false, false, "ended but was never reaped"},
      {"a child still running", true, false, false, false, "still runs after 50 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessWatch watch;
    pid_t child = -1;
    if (c.watch_a_child) {
      child = start_child(c.child_exits);
      ASSERT_GT(child, 0);
      if (c.reaped_before_watching) reap(child);
      watch.watch(child);
      // Reaping comes after watch(), so the handle is taken while the child is still a zombie and
      // can be seen ended and reaped.
      if (c.child_exits && c.reaped_before_check && !c.reaped_before_watching) reap(child);
    }
    const std::string failure = failure_of(watch.all_ended(milliseconds(50)));
    // A child reaped before watch() still counts: a process already gone when named is seen.
    EXPECT_EQ(watch.size(), c.watch_a_child ? 1u : 0u);
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
    // Zombies and paused children are killed and reaped here so the next case starts without a
    // leftover process.
    if (child > 0 && !c.reaped_before_watching && !c.reaped_before_check) {
      ::kill(child, SIGKILL);
      reap(child);
    }
  }
}

TEST(ProcessWatchTest, AProcessThatCannotBeWatchedFailsTheCheckInsteadOfCountingAsGone) {
  ProcessWatch watch;
  const pid_t child = start_child(/*exits=*/true);
  watch.watch(child);
  watch.watch(0);  // no process has this id: pidfd_open refuses it
  // The real child is reaped, so only the refused id 0 can fail the check.
  reap(child);
  const std::string failure = failure_of(watch.all_ended(milliseconds(0)));
  EXPECT_NE(failure.find("process 0 could not be watched"), std::string::npos) << failure;
}

TEST(ProcessWatchTest, AWatchedProcessStillEndsTheCheckAfterItsIdIsNamedAgain) {
  ProcessWatch watch;
  const pid_t child = start_child(/*exits=*/false);
  // Naming the same id twice in one call keeps one entry.
  watch.watch(std::vector<pid_t>{child, child});
  EXPECT_EQ(watch.size(), 1u);
  ::kill(child, SIGKILL);
  reap(child);
  watch.watch(child);  // gone now, but its handle is kept
  EXPECT_TRUE(watch.all_ended(milliseconds(1000)));
}

}  // namespace
}  // namespace ravik::test_support
