#include "cli/terminal/fitted_line.h"

#include <algorithm>
#include <string_view>

#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

constexpr std::string_view kEllipsis = "…";  // one column
// A cut piece keeps at least this many columns of its text, or goes.
constexpr std::size_t kFewestKeptColumns = 3;

std::string joined(const std::vector<LinePiece>& pieces) {
  std::string line;
  for (const LinePiece& piece : pieces) line += piece.separator + piece.text;
  return line;
}

// `text` cut to `columns` columns, "…" included, with no space before it.
std::string cut(std::string_view text, std::size_t columns) {
  if (columns == 0) return {};
  std::string_view kept = display_prefix(text, columns - 1);
  while (kept.ends_with(' ')) kept.remove_suffix(1);
  return std::string(kept) + std::string(kEllipsis);
}

// Shortens pieces[at] by `overflow` columns, or as far as it goes.
void shorten(std::vector<LinePiece>& pieces, std::size_t at, std::size_t overflow) {
  LinePiece& piece = pieces[at];
  const std::size_t width = display_width(piece.text);
  const std::size_t kept = width > overflow + 1 ? width - overflow - 1 : 0;
  if (kept >= kFewestKeptColumns) {
    piece.text = cut(piece.text, kept + 1);
  } else if (piece.droppable) {
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (width > 1) {
    piece.text = std::string(kEllipsis);
  }
}

}  // namespace

std::string fitted_line(std::vector<LinePiece> pieces, std::size_t max_columns) {
  int highest_rank = 0;
  for (const LinePiece& piece : pieces) highest_rank = std::max(highest_rank, piece.cut_rank);
  for (int rank = 1; rank <= highest_rank; ++rank) {
    // The last piece of a rank is cut first: the pieces before it stay put.
    for (std::size_t at = pieces.size(); at-- > 0;) {
      const std::size_t width = display_width(joined(pieces));
      if (width <= max_columns) return joined(pieces);
      if (pieces[at].cut_rank == rank) shorten(pieces, at, width - max_columns);
    }
  }
  const std::string line = joined(pieces);
  return display_width(line) <= max_columns ? line : cut(line, max_columns);
}

}  // namespace ravik::cli
