// A line of text made of pieces that is made to fit a terminal's width by
// shortening its least useful pieces first: each piece that may be cut has
// a rank, and pieces are cut (their end replaced by "…") or left out in the
// order of their ranks until the line fits; a line that still does not fit
// is cut at its end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ravik::cli {

struct LinePiece {
  // What comes before the piece on the line, e.g. " · "; left out with it.
  std::string separator;
  std::string text;
  // 0: never cut on its own; else pieces are cut in the order of their
  // ranks, 1 first.
  int cut_rank = 0;
  // Left out, separator and all, when too little of it would be left to
  // read; else cut down to "…" at most.
  bool droppable = false;
};

// The pieces joined, in at most `max_columns` columns (display_width).
std::string fitted_line(std::vector<LinePiece> pieces, std::size_t max_columns);

}  // namespace ravik::cli
