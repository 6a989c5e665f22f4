// Terminal tables: a box around the table, a line between columns, an optional header row with a
// rule under it (body rows have no rules between them), left-aligned cells padded by one space,
// per-column minimum and maximum widths. Text wider than a column's maximum wraps inside the cell
// at exactly the column width; a wide character is never split; escape sequences stay intact and
// take no room. Cells may hold several lines (separated by "\n"); tabs become spaces.
//
// A table can be fitted to a width: columns that fit keep their widths; otherwise the widest
// columns give way, text columns first (columns whose values are single words, such as numbers
// and codes, keep their values whole while a text column can still shrink), and cells wrap
// between words and on either side of wide characters. When not even the columns' minimum widths
// fit, each row is drawn as a record: one "label：value" line per cell, records between rules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/width.h"

namespace zumira::term {

struct TableStyle {
  std::string_view top_left, top_right, bottom_left, bottom_right;
  std::string_view horizontal, vertical;
  std::string_view top_joint, bottom_joint;  // where a column line meets the top and bottom border
  std::string_view left_joint, right_joint;  // ends of the header rule
  std::string_view cross;                    // column lines crossing the header rule
  std::string_view label_separator = "：";   // between a record's label and value
};

// ╭─┬─╮ │ ├─┼─┤ ╰─┴─╯
TableStyle RoundedTableStyle();

class Table {
 public:
  // `widths` is how cells are measured: by default East Asian ambiguous characters count as one
  // cell; with ambiguous_wide as two (U+2500..U+259F stay one).
  explicit Table(TableStyle style = RoundedTableStyle(), WidthOptions widths = {})
      : style_(style), width_opts_(widths) {}

  void SetHeader(std::vector<std::string> cells);
  void AddRow(std::vector<std::string> cells);
  // Content width of a column, padding not included: at least min, and text wider than max (when
  // max > 0) wraps. The minimum wins over the maximum.
  void SetColumnWidth(size_t column, int min, int max);
  void SetWidthOptions(WidthOptions opts) { width_opts_ = opts; }
  // Every line of the drawing at most `width` cells wide (0, the default: natural widths).
  void FitTo(int width) { fit_width_ = std::max(width, 0); }

  // The widest row's cell count; shorter rows (and the header) are filled with empty cells.
  size_t Columns() const;

  // The table's lines joined by "\n", without a final line break; "" when the table has no
  // columns.
  std::string Render() const;
  // Render, or nothing when the text would be longer than max_bytes (checked before any of it is
  // built).
  std::optional<std::string> RenderWithin(size_t max_bytes) const;

 private:
  struct Limits {
    int min = 0;
    int max = 0;
  };

  TableStyle style_;
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<Limits> limits_;
  WidthOptions width_opts_;
  int fit_width_ = 0;
};

}  // namespace zumira::term
