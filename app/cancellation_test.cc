/*
 * Checks that copies of a token share one cancellation and that a cancel from another thread or
 * from a signal handler sets both the flag and the readable descriptor. It also checks that the
 * notice is never consumed.
 */
#include "app/cancellation.h"

#include <poll.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace ravik::app {
namespace {

// Polls with a zero timeout: true only when `fd` is readable right now, with no blocking and no
// read.
bool readable(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(CancellationTokenTest, CopiesShareOneCancellationThatStaysVisible) {
  const CancellationToken token;
  const CancellationToken copy = token;
  EXPECT_FALSE(copy.cancelled());
  EXPECT_FALSE(readable(copy.notice_fd()));

  std::thread other([token] { token.cancel(); });
  other.join();
  token.cancel();  // a second cancel changes nothing

  EXPECT_TRUE(copy.cancelled());
  EXPECT_TRUE(readable(copy.notice_fd()));
  EXPECT_TRUE(readable(copy.notice_fd())) << "the notice is never consumed";
}

// Global so that the handler lambda, which captures nothing and so converts to a plain function
// pointer, can reach the token.
CancellationToken* signalled_token = nullptr;

TEST(CancellationTokenTest, ASignalHandlerCanCancel) {
  CancellationToken token;
  signalled_token = &token;
  struct sigaction action {};
  struct sigaction previous {};
  // raise delivers the signal to the calling thread before it returns, so the token is cancelled
  // by the time the handler is restored.
  action.sa_handler = [](int) { signalled_token->cancel(); };
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  ::raise(SIGUSR1);
  ::sigaction(SIGUSR1, &previous, nullptr);
  signalled_token = nullptr;
  EXPECT_TRUE(token.cancelled());
  EXPECT_TRUE(readable(token.notice_fd()));
}

}  // namespace
}  // namespace ravik::app
