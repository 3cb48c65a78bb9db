/*
 * Lays out and draws the event table as SVG text. planTable turns a row count and a top edge into
 * boxes: a caption across the plot width, one header box per block of columns side by side, and
 * row boxes that fill each block in turn. drawTable then writes the caption, each header with a
 * rule under it, and each row through tableLine, all inside one monospace group. drawTable expects
 * a plan built by planTable from the same columns, and it draws only as many rows as both the plan
 * and `rows` hold.
 */
#include "sift/picture/event_table.h"

#include <numeric>

#include "sift/picture/svg_text.h"

namespace sift::picture {

namespace {

// The rows are split in blocks of columns past this many rows.
constexpr std::size_t singleBlockRows = 12;

int tableChars(std::span<const TableColumn> columns) {
  return std::accumulate(columns.begin(), columns.end(), 0,
                         [](int sum, const TableColumn& c) { return sum + c.chars; });
}

// Texts in the table's columns along one baseline.
void tableLine(std::string& svg, std::span<const TableColumn> columns, const PlotBox& box,
               const std::vector<std::string>& texts, std::string_view fill) {
  double x = box.x;
  const std::string y = pixels(box.bottom() - geo.tableBaseline);
  for (std::size_t k = 0; k < columns.size() && k < texts.size(); ++k) {
    const double width = columns[k].chars * geo.monoCharWidth;
    const bool left = columns[k].left;
    // A left-aligned text starts one character inside its column, and a right-aligned one ends one
    // character before the column's right edge. For example, "No." is 4 characters, so the column
    // is 27.6 px wide and its text ends at x + 20.7.
    const double at = left ? x + geo.monoCharWidth : x + width - geo.monoCharWidth;
    // An empty text draws nothing. With no fill, the fill attribute is left out, so the group's
    // text colour applies.
    if (!texts[k].empty() && fill.empty()) {
      element(svg, "text", {{"x", pixels(at)}, {"y", y}, {"text-anchor", left ? "start" : "end"}},
              texts[k]);
    } else if (!texts[k].empty()) {
      element(svg, "text",
              {{"x", pixels(at)}, {"y", y}, {"text-anchor", left ? "start" : "end"},
               {"fill", str(fill)}},
              texts[k]);
    }
    x += width;
  }
}

}  // namespace

TablePlan planTable(std::span<const TableColumn> columns, std::size_t rows, double top,
                    std::size_t maxBlocks) {
  TablePlan plan;
  const double blockWidth = tableChars(columns) * geo.monoCharWidth;
  const std::size_t blocks = rows > singleBlockRows && maxBlocks > 1 ? maxBlocks : 1;
  // Ceiling division: 13 rows in 2 blocks gives 7 per block, so rows 0–6 go in block 0 and rows
  // 7–12 in block 1. This keeps i / perBlock below the number of header boxes.
  const std::size_t perBlock = (rows + blocks - 1) / blocks;
  plan.caption = {geo.left, top, geo.width - geo.left - geo.right, geo.tableCaptionHeight};
  const double headerTop = plan.caption.bottom();
  for (std::size_t b = 0; b < blocks; ++b) {
    const double x = geo.left + static_cast<double>(b) * (blockWidth + geo.tableBlockGap);
    plan.headers.push_back({x, headerTop, blockWidth, geo.tableHeaderHeight});
  }
  const double rowsTop = headerTop + geo.tableHeaderHeight;
  for (std::size_t i = 0; i < rows; ++i) {
    const PlotBox& header = plan.headers[i / perBlock];
    plan.rows.push_back({header.x, rowsTop + static_cast<double>(i % perBlock) * geo.tableRowHeight,
                         blockWidth, geo.tableRowHeight});
  }
  // The first block is the tallest, with perBlock rows. Zero rows leaves the bottom at the
  // header's bottom edge.
  plan.bottom = rowsTop + static_cast<double>(rows == 0 ? 0 : perBlock) * geo.tableRowHeight;
  return plan;
}

void drawTable(std::string& svg, std::span<const TableColumn> columns, const TablePlan& plan,
               const std::string& caption, const std::vector<TableRow>& rows) {
  openGroup(svg, monoFontSize, colours.text, "monospace");
  element(svg, "text", {{"x", pixels(plan.caption.x)},
                        {"y", pixels(plan.caption.bottom() - geo.tableBaseline)}},
          caption);
  std::vector<std::string> headings;
  for (const TableColumn& c : columns) headings.push_back(str(c.heading));
  for (const PlotBox& box : plan.headers) {
    tableLine(svg, columns, box, headings, {});
    line(svg, box.x, box.bottom(), box.right(), box.bottom(), colours.frame);
  }
  for (std::size_t i = 0; i < plan.rows.size() && i < rows.size(); ++i) {
    tableLine(svg, columns, plan.rows[i], rows[i].texts, rows[i].fill);
  }
  svg += "</g>\n";
}

}  // namespace sift::picture
