/*
 * Holds the token's shared state as a flag plus a non-blocking pipe. The first cancel sets the
 * flag and writes one byte; because nothing drains the pipe, the read end stays readable from then
 * on. The pipe ends close when the last copy of the token goes.
 */
#include "app/cancellation.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace ravik::app {

struct CancellationToken::State {
  State() {
    int ends[2];
    // Non-blocking, so the write in cancel() can never stall a signal handler.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "无法创建取消通知管道");
    }
    read_end = ends[0];
    write_end = ends[1];
  }
  ~State() {
    ::close(read_end);
    ::close(write_end);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::atomic<bool> cancelled{false};
  int read_end = -1;
  int write_end = -1;
};

static_assert(std::atomic<bool>::is_always_lock_free, "cancel() must be safe in a signal handler");

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const noexcept {
  // exchange lets only the first caller write, so the pipe never holds more than one byte.
  if (state_->cancelled.exchange(true)) return;
  const char byte = 1;
  // The pipe is empty until now, so the one byte always fits.
  [[maybe_unused]] const ssize_t written = ::write(state_->write_end, &byte, 1);
}

bool CancellationToken::cancelled() const noexcept { return state_->cancelled.load(); }

int CancellationToken::notice_fd() const noexcept { return state_->read_end; }

}  // namespace ravik::app
