// The event table below a picture: a caption line, per block of columns a
// header row, then one row per event (monospace, numbers right aligned).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sift/picture/plot_frame.h"

namespace sift::picture {

struct TableColumn {
  std::string_view heading;
  int chars = 0;      // width in characters
  bool left = false;  // text left aligned one character inside, else right aligned
};

// Where the table's pieces go.
struct TablePlan {
  PlotBox caption;
  std::vector<PlotBox> headers;  // one per block of columns
  std::vector<PlotBox> rows;     // one per row, in order
  double bottom = 0.0;           // below the last row
};

// The table's boxes from `top`: past 12 rows the rows are split over up to
// `maxBlocks` blocks of columns side by side.
[[nodiscard]] TablePlan planTable(std::span<const TableColumn> columns, std::size_t rows,
                                  double top, std::size_t maxBlocks);

// One row's texts in column order (valid XML), drawn in `fill` when given.
struct TableRow {
  std::vector<std::string> texts;
  std::string_view fill;
};

// The caption (valid XML), the headers with a rule below each, the rows.
void drawTable(std::string& svg, std::span<const TableColumn> columns, const TablePlan& plan,
               const std::string& caption, const std::vector<TableRow>& rows);

}  // namespace sift::picture
