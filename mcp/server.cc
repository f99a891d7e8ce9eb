#include "mcp/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <asio/io_context.hpp>

#include "mcp/browser_calls.h"
#include "mcp/input_pump.h"
#include "mcp/outbox.h"
#include "mcp/run_files.h"
#include "mcp/server_run.h"
#include "mcp/session.h"

namespace ravik::mcp {
namespace {

// Takes descriptor 1 for the protocol alone: answers a private copy of it
// (not inherited by children), and points descriptor 1 at standard error,
// so that a stray write of this process, the driver or the browser never
// lands among the messages.
int take_protocol_output() {
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol < 0) throw std::system_error(errno, std::generic_category(), "无法复制标准输出");
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    throw std::system_error(errno, std::generic_category(), "无法把标准输出转到标准错误");
  }
  return protocol;
}

}  // namespace

int serve_stdio(const ServerSettings& settings) {
  const int protocol_fd = take_protocol_output();
  asio::io_context loop;
  DescriptorOutbox outbox(protocol_fd);
  RunFiles run_files;
  BrowserCalls browser_calls(loop.get_executor(), run_files, settings.runs_root);
  Session session(outbox, browser_calls, run_files);
  // The end of the input, a signal, or a client that stopped reading ends
  // it; the loop ends when the browser has closed.
  ServerRun server_run(
      loop, browser_calls, [] {}, [] {});
  {
    const InputPump input(
        STDIN_FILENO, loop.get_executor(),
        [&](const InputLine& line) {
          if (server_run.ending()) return;
          session.handle(line);
          if (outbox.broken()) server_run.end();
        },
        [&server_run] { server_run.end(); });
    loop.run();
  }
  ::close(protocol_fd);
  return server_run.exit_status();
}

}  // namespace ravik::mcp
