/*
 * Runs a reader thread that polls the descriptor together with a wake pipe, splits what it reads
 * into lines, and posts each line and then the end to the executor, in order. The destructor
 * writes to the pipe to stop the thread and joins it.
 */
#include "mcp/input_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <asio/post.hpp>

namespace ravik::mcp {

InputPump::InputPump(int fd, asio::any_io_executor executor, LineHandler on_line, EndHandler on_end)
    : fd_(fd), executor_(std::move(executor)), on_line_(std::move(on_line)), on_end_(std::move(on_end)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  thread_ = std::thread([this] { read_all(); });
}

InputPump::~InputPump() {
  const char stop = 's';
  // poll returns on the pipe even while no input comes, so the join below does not wait on a
  // blocked read.
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void InputPump::post_line(InputLine line) {
  asio::post(executor_, [this, line = std::move(line)] { on_line_(line); });
}

void InputPump::read_all() {
  LineSplitter splitter;
  char buffer[64 * 1024];
  while (true) {
    pollfd watched[2] = {{.fd = fd_, .events = POLLIN, .revents = 0}, {.fd = wake_[0], .events = POLLIN, .revents = 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Stopping returns without posting the partial last line or the end.
    if (watched[1].revents != 0) return;  // stopped: the loop is gone or going
    const ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    for (InputLine& line : splitter.feed({buffer, static_cast<std::size_t>(count)})) post_line(std::move(line));
  }
  if (std::optional<InputLine> last = splitter.finish()) post_line(std::move(*last));
  asio::post(executor_, [this] { on_end_(); });
}

}  // namespace ravik::mcp
