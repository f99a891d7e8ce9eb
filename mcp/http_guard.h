// What the HTTP transport lets in: the address it may listen on (the
// machine's own loopback only), and the checks of every request's Host,
// Origin and Authorization headers, which keep web pages of other sites
// (DNS rebinding) and, with a token, other local users out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravik::mcp {

struct ListenAddress {
  std::string host;  // "127.0.0.1" or "::1"
  int port = 0;      // 0: a free one
};

// "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT". Throws
// std::invalid_argument, in the user's words, for anything else (another
// host, a missing or bad port).
ListenAddress parse_listen_address(std::string_view text);

// Whether a Host header ("localhost:8080", "[::1]:80", "127.0.0.1") names
// this machine's loopback.
bool is_loopback_host_header(std::string_view host);

// Whether a request may come with this Origin header: none, or a page of
// the loopback ("http://localhost:3000"). "null" and other sites may not.
bool is_allowed_origin(const std::optional<std::string>& origin);

// Whether an Authorization header carries `Bearer <token>`; compared in
// time that does not depend on where the texts differ.
bool carries_bearer_token(std::string_view authorization, std::string_view token);

}  // namespace ravik::mcp
