// MCP's Streamable HTTP transport on one endpoint, /mcp, over the same
// session core as standard input and output: a POST carries one JSON-RPC
// message; a request is answered with application/json when its answer is
// there at once, else with an event stream (its progress, then its
// answer); a notification or a client's answer gets 202. initialize
// starts a session (Mcp-Session-Id), every later request names it; DELETE
// ends it and cancels its browser tools. GET is refused (405): the server
// sends nothing outside a request. Every request's Host, Origin and, when
// a token is set, Authorization are checked first.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/io_context.hpp>

#include "mcp/browser_calls.h"
#include "mcp/run_files.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ravik::mcp {

class HttpTransport {
 public:
  // `token`: when set, every request must carry it as a bearer token.
  HttpTransport(asio::io_context& loop, BrowserCalls& browser_calls, RunFiles& run_files,
                std::optional<std::string> token);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Serves /mcp on `server` (its handlers run on the server's threads).
  void install(httplib::Server& server);
  // Ends every session: their streams close and later requests are
  // refused (503). On the loop's thread.
  void close();

 private:
  struct Client;
  struct Message;

  // On the server's threads.
  bool admitted(const httplib::Request& request, httplib::Response& response) const;
  void post(const httplib::Request& request, httplib::Response& response);
  void remove(const httplib::Request& request, httplib::Response& response);
  // On the loop's thread: the HTTP status, and the id of a session it
  // started.
  std::pair<int, std::string> handle(const Message& message);
  int end_session(const std::string& session_id);

  asio::io_context& loop_;
  BrowserCalls& browser_calls_;
  RunFiles& run_files_;
  std::optional<std::string> token_;
  std::map<std::string, std::unique_ptr<Client>> clients_;  // ended ones too: they stay 404
  bool closed_ = false;
};

}  // namespace ravik::mcp
