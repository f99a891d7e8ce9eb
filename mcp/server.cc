#include "mcp/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "mcp/browser_calls.h"
#include "mcp/input_pump.h"
#include "mcp/outbox.h"
#include "mcp/run_files.h"
#include "mcp/session.h"
#include "ravik/error.h"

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
  BrowserCalls browser_calls(loop.get_executor(), outbox, run_files, settings.runs_root);
  Session session(outbox, browser_calls, run_files);
  asio::signal_set signals(loop, SIGINT, SIGTERM);
  asio::steady_timer closing_deadline(loop);
  int exit_status = 0;
  bool ending = false;

  // The end of the input, a signal, or a client that stopped reading: the
  // browser tool under way is cancelled and closes its browser; the loop
  // ends when it has. A browser that takes too long is left behind.
  const auto end = [&] {
    if (ending) return;
    ending = true;
    signals.cancel();
    browser_calls.shut_down();
    closing_deadline.expires_after(std::chrono::seconds(kClosingSeconds));
    closing_deadline.async_wait([&exit_status](const asio::error_code& error) {
      if (error) return;
      std::cerr << "ravik mcp：浏览器未能在 " << kClosingSeconds << " 秒内关闭，直接退出\n" << std::flush;
      std::_Exit(exit_status);
    });
  };
  signals.async_wait([&](const asio::error_code& error, int signal_number) {
    if (error) return;
    exit_status = 128 + signal_number;
    end();
  });
  asio::co_spawn(loop, browser_calls.run(), [&](std::exception_ptr failure) {
    if (failure) {
      std::cerr << "ravik mcp：" << failure_report(failure) << std::flush;
      exit_status = 1;
    }
    closing_deadline.cancel();
    signals.cancel();
  });

  {
    const InputPump input(
        STDIN_FILENO, loop.get_executor(),
        [&](const InputLine& line) {
          if (ending) return;
          session.handle(line);
          if (outbox.broken()) end();
        },
        end);
    loop.run();
  }
  ::close(protocol_fd);
  return exit_status;
}

}  // namespace ravik::mcp
