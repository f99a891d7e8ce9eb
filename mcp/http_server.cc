// serve_http (mcp/server.h): the HTTP server's threads beside the loop.
#include <iostream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "mcp/browser_calls.h"
#include "mcp/http_guard.h"
#include "mcp/http_transport.h"
#include "mcp/line_splitter.h"
#include "mcp/outbox.h"
#include "mcp/run_files.h"
#include "mcp/server.h"
#include "mcp/server_run.h"
#include "ravik/environment.h"

namespace ravik::mcp {
namespace {

// How long a request's headers and body may take to arrive, and how long
// an idle kept-alive connection stays open.
constexpr int kReadTimeoutSeconds = 10;
constexpr int kKeepAliveSeconds = 5;
// Each browser tool's call holds a thread of the server while its stream
// is open, waiting its turn: room for that many beside the quick requests.
constexpr std::size_t kServerThreads = 32;

}  // namespace

int serve_http(const ServerSettings& settings, const std::string& address) {
  const ListenAddress listen = parse_listen_address(address);
  asio::io_context loop;
  RunFiles run_files;
  BrowserCalls browser_calls(loop.get_executor(), run_files, settings.runs_root);
  HttpTransport transport(loop, browser_calls, run_files, environment::variable("RAVIK_MCP_TOKEN"));

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  transport.install(server);
  // Headers are bounded by the library (8 KiB a line), a body as a line
  // of standard input.
  server.set_payload_max_length(kMaxLineBytes);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(kWriteTimeout).count(), 0);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  const int port = listen.port == 0 ? server.bind_to_any_port(listen.host)
                                    : (server.bind_to_port(listen.host, listen.port) ? listen.port : -1);
  if (port < 0) throw std::runtime_error("无法监听 " + address + "（端口已被占用？）");
  const std::string host = listen.host == "::1" ? "[::1]" : listen.host;
  std::cerr << "MCP 服务地址：http://" << host << ':' << port << "/mcp\n" << std::flush;

  // The loop lives until the server's threads have ended: their requests
  // wait for it.
  auto serving = asio::make_work_guard(loop);
  // Once the browser tools ended (also on their failure), no stream may
  // wait for them: the server's threads end only after their streams.
  ServerRun server_run(
      loop, browser_calls, [&transport] { transport.close(); },
      [&transport, &server] {
        transport.close();
        server.stop();
      });
  // A server that stopped listening by itself ends the rest too.
  std::thread listener([&] {
    server.listen_after_bind();
    asio::post(loop, [&serving, &server_run] {
      serving.reset();
      server_run.end();
    });
  });
  loop.run();
  listener.join();
  return server_run.exit_status();
}

}  // namespace ravik::mcp
