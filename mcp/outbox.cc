/*
 * Writes each message as one newline-ended line to a descriptor that is put in non-blocking mode
 * for the object's life, with the old flags restored on destruction. send loops over partial
 * writes and retries on EINTR. On EAGAIN it polls for room until a deadline set once per message.
 * Any other failure, or the deadline passing, is reported on standard error and sets broken_,
 * after which every send returns at once.
 */
#include "mcp/outbox.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

#include "mcp/json_rpc.h"

namespace ravik::mcp {

DescriptorOutbox::DescriptorOutbox(int fd, std::chrono::milliseconds timeout)
    : fd_(fd), timeout_(timeout), flags_(::fcntl(fd, F_GETFL)) {
  // When F_GETFL fails, flags_ is negative, so the descriptor stays blocking and the destructor
  // restores nothing.
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
}

DescriptorOutbox::~DescriptorOutbox() {
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
}

void DescriptorOutbox::send(const Json& message) {
  if (broken_) return;
  std::string line = json_rpc::text(message);
  line += '\n';
  // One deadline covers the whole line, so many short waits for room add up to at most timeout_.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(fd_, line.data() + written, line.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd room{.fd = fd_, .events = POLLOUT, .revents = 0};
      if (left.count() > 0 && ::poll(&room, 1, static_cast<int>(left.count())) >= 0 && room.revents != 0) continue;
      if (left.count() > 0 && errno == EINTR) continue;
      std::cerr << "ravik mcp：客户端 " << timeout_.count() / 1000.0 << " 秒未读取标准输出，视为已断开\n" << std::flush;
    } else {
      std::cerr << "ravik mcp：无法写入标准输出：" << std::strerror(errno) << '\n' << std::flush;
    }
    broken_ = true;
    return;
  }
}

}  // namespace ravik::mcp
