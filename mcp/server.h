// `ravik mcp`: the Model Context Protocol server over standard input and
// output (one JSON-RPC message a line), for AI agents. Standard output
// carries protocol messages only: anything else the process or its
// children would write there goes to standard error. It never runs the
// version notice.
#pragma once

#include <filesystem>

namespace ravik::mcp {

struct ServerSettings {
  std::filesystem::path runs_root;  // where each browser tool's run directory is made
};

// Serves until standard input ends (status 0) or SIGINT / SIGTERM comes
// (130 / 143); either way the browser tool under way is cancelled and its
// browser closed in order first, for at most kClosingSeconds. Answers the
// exit status.
int serve_stdio(const ServerSettings& settings);

// How long the end waits for a running browser tool to close its browser.
inline constexpr int kClosingSeconds = 10;

}  // namespace ravik::mcp
