/*
 * Checks the HTTP transport's addresses and headers. One splitter turns host:port text into a
 * lowercased host and a port, and the listen-address parser, the Host check and the Origin check
 * all apply the same loopback-name and port rules to it. The bearer comparison stands apart and
 * reads every byte whatever differs first.
 */
#include "mcp/http_guard.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace ravik::mcp {
namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// "host:port", "[v6]:port" or a bare host: the host, brackets removed, and
// the port text (empty when none); nullopt when it cannot be read.
struct HostAndPort {
  std::string host;
  std::string_view port;
};
std::optional<HostAndPort> split_host_and_port(std::string_view text) {
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(close + 1);
    // Text after the bracket that does not start with a colon, as in "[::1]x", is rejected rather
    // than ignored.
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    return HostAndPort{lowercase(text.substr(1, close - 1)), rest.empty() ? rest : rest.substr(1)};
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return HostAndPort{lowercase(text), {}};
  // A second colon makes the text unreadable: a bare "::1" has colons at 0 and 1 and gives
  // nullopt, so IPv6 hosts pass only in brackets.
  if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return HostAndPort{lowercase(text.substr(0, colon)), text.substr(colon + 1)};
}

bool is_loopback_name(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

bool is_port(std::string_view text, int& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars must use up the whole text, so "80x" fails; it accepts a leading minus, which the
  // range check turns away, as in "-1".
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

}  // namespace

ListenAddress parse_listen_address(std::string_view text) {
  const std::optional<HostAndPort> parts = split_host_and_port(text);
  if (!parts || !is_loopback_name(parts->host)) {
    throw std::invalid_argument("--http 只能监听本机回环地址（127.0.0.1、[::1] 或 localhost），不接受 " +
                                std::string(text));
  }
  int port = 0;
  if (!is_port(parts->port, port)) {
    throw std::invalid_argument("--http 须写成 127.0.0.1:端口（端口 0-65535，0 为任一空闲端口），不接受 " +
                                std::string(text));
  }
  return ListenAddress{.host = parts->host == "::1" ? "::1" : "127.0.0.1", .port = port};
}

bool is_loopback_host_header(std::string_view host) {
  const std::optional<HostAndPort> parts = split_host_and_port(host);
  int port = 0;
  return parts && is_loopback_name(parts->host) && (parts->port.empty() || is_port(parts->port, port));
}

bool is_allowed_origin(const std::optional<std::string>& origin) {
  if (!origin) return true;
  const std::string lower = lowercase(*origin);
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (lower.starts_with(scheme)) return is_loopback_host_header(std::string_view(lower).substr(scheme.size()));
  }
  return false;
}

bool carries_bearer_token(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() < kScheme.size() || lowercase(authorization.substr(0, kScheme.size())) != "bearer ") {
    return false;
  }
  const std::string_view given = authorization.substr(kScheme.size());
  // Every byte of the longer text is looked at, whatever differs first.
  const std::size_t length = std::max(given.size(), token.size());
  // A length mismatch is recorded up front, and the shorter text is padded with zero bytes so that
  // the loop still runs over the longer length.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

}  // namespace ravik::mcp
