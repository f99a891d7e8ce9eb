#include "app/browser_cancellation.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <asio/posix/stream_descriptor.hpp>

#include "playwright/playwright.h"

namespace ravik::app {
namespace {

// A descriptor of its own for the loop to watch: the stream closes it.
int duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "无法监视取消通知");
  return copy;
}

}  // namespace

// The wait's handler holds the state, so a completion already queued when
// the watch goes finds it intact (and inactive).
struct BrowserCancellation::State {
  State(const asio::any_io_executor& executor, const CancellationToken& token)
      : notice(executor, duplicate(token.notice_fd())) {}
  asio::posix::stream_descriptor notice;
  bool active = true;
};

BrowserCancellation::BrowserCancellation(const asio::any_io_executor& executor, const CancellationToken& token)
    : state_(std::make_shared<State>(executor, token)) {
  state_->notice.async_wait(asio::posix::stream_descriptor::wait_read, [state = state_](const std::error_code& error) {
    if (error || !state->active) return;
    playwright::interrupt_all(std::string(kCancelledReason));
  });
}

BrowserCancellation::~BrowserCancellation() {
  state_->active = false;
  state_->notice.cancel();
}

}  // namespace ravik::app
