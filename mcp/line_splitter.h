// Splits the server's input, a stream of bytes, into its lines (one
// JSON-RPC message each) without ever keeping more than a bound of one line
// in memory: the bytes of a longer line are dropped as they come, and the
// line is reported as over-long once its end arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravik::mcp {

// The longest message line the server reads: 4 MiB, line end excluded.
inline constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

struct InputLine {
  std::string text{};     // without its line end ("\n" or "\r\n"); empty when too long
  bool too_long = false;  // the line had more than the bound; its bytes were dropped
};

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_bytes = kMaxLineBytes) : max_bytes_(max_bytes) {}

  // Takes the next `bytes` of the stream; answers the lines they ended, in order.
  std::vector<InputLine> feed(std::string_view bytes);

  // The stream ended: the last line when it had no line end, else none.
  std::optional<InputLine> finish();

 private:
  InputLine take_line();

  std::size_t max_bytes_;
  std::string pending_;
  bool dropping_ = false;  // the current line passed the bound
};

}  // namespace ravik::mcp
