// `ravik mcp`: the Model Context Protocol server over standard input and
// output (one JSON-RPC message a line), for AI agents. Standard output
// carries protocol messages only: anything else the process or its
// children would write there goes to standard error. It never runs the
// version notice.
#pragma once

#include <filesystem>
#include <string>

namespace ravik::mcp {

struct ServerSettings {
  std::filesystem::path runs_root;  // where each browser tool's run directory is made
};

// Serves until standard input ends (status 0) or SIGINT / SIGTERM comes
// (130 / 143); either way the browser tool under way is cancelled and its
// browser closed in order first (ServerRun). Answers the exit status.
int serve_stdio(const ServerSettings& settings);

// Serves MCP's Streamable HTTP transport (HttpTransport) on `address`
// ("127.0.0.1:PORT", "[::1]:PORT", "localhost:PORT"; port 0 a free one),
// writing "MCP 服务地址：http://…/mcp" as the first line on standard error,
// until SIGINT / SIGTERM (130 / 143). A bearer token is required when
// RAVIK_MCP_TOKEN is set. Throws when the address is refused or taken.
int serve_http(const ServerSettings& settings, const std::string& address);

}  // namespace ravik::mcp
