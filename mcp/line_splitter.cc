#include "mcp/line_splitter.h"

#include <utility>

namespace ravik::mcp {

InputLine LineSplitter::take_line() {
  InputLine line{.text = std::move(pending_), .too_long = dropping_};
  pending_.clear();
  dropping_ = false;
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  return line;
}

std::vector<InputLine> LineSplitter::feed(std::string_view bytes) {
  std::vector<InputLine> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // The bound counts the line without its "\r\n"; one byte more is kept
    // so that a '\r' just at the bound is not taken for content.
    if (!dropping_ && pending_.size() + piece.size() > max_bytes_ + 1) {
      dropping_ = true;
      pending_.clear();
    }
    if (!dropping_) pending_.append(piece);
    if (end == std::string_view::npos) break;
    InputLine line = take_line();
    if (!line.too_long && line.text.size() > max_bytes_) line = InputLine{.too_long = true};
    lines.push_back(std::move(line));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<InputLine> LineSplitter::finish() {
  if (pending_.empty() && !dropping_) return std::nullopt;
  InputLine line = take_line();
  if (!line.too_long && line.text.size() > max_bytes_) line = InputLine{.too_long = true};
  return line;
}

}  // namespace ravik::mcp
