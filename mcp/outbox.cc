#include "mcp/outbox.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace ravik::mcp {

void DescriptorOutbox::send(const Json& message) {
  if (broken_) return;
  // Text the site sent that is not UTF-8 is written with replacement
  // characters rather than ending the server.
  std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(fd_, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      std::cerr << "ravik mcp：无法写入标准输出：" << std::strerror(errno) << '\n' << std::flush;
      broken_ = true;
      return;
    }
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace ravik::mcp
