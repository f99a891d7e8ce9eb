// Reads the server's input on a thread of its own, so that the loop never
// blocks on it (whatever standard input is: a pipe, a file, a terminal):
// each line, split and bounded by LineSplitter, and then the end of the
// input are handed to the loop through its executor, in order.
#pragma once

#include <functional>
#include <thread>

#include <asio/any_io_executor.hpp>

#include "mcp/line_splitter.h"

namespace ravik::mcp {

class InputPump {
 public:
  using LineHandler = std::function<void(const InputLine& line)>;
  using EndHandler = std::function<void()>;

  // Starts reading `fd`; `on_line` and `on_end` run on `executor`. Throws
  // std::system_error when the thread or its wake-up pipe cannot be made.
  InputPump(int fd, asio::any_io_executor executor, LineHandler on_line, EndHandler on_end);
  // Stops reading, if it still does, and joins the thread.
  ~InputPump();
  InputPump(const InputPump&) = delete;
  InputPump& operator=(const InputPump&) = delete;

 private:
  void read_all();
  void post_line(InputLine line);

  int fd_;
  asio::any_io_executor executor_;
  LineHandler on_line_;
  EndHandler on_end_;
  int wake_[2] = {-1, -1};  // written to stop the thread
  std::thread thread_;
};

}  // namespace ravik::mcp
