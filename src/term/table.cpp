#include "term/table.h"

#include <algorithm>
#include <cstdint>

namespace zumira::term {
namespace {

struct Piece {
  std::string_view text;
  int width = 0;
};

// Where every cell's lines are, after wrapping. Cells are row-major, the header (when set) first.
struct Layout {
  size_t cols = 0;
  size_t rows = 0;
  std::vector<int> widths;
  std::vector<Piece> pieces;
  std::vector<uint32_t> cell_begin;  // cell i owns pieces [cell_begin[i], cell_begin[i + 1])
  std::vector<int> heights;          // lines of each row
};

// Appends the lines of one cell; a "\r" before a line break is dropped.
void SplitLines(std::string_view cell, WidthOptions opts, std::vector<Piece>& out) {
  size_t start = 0;
  while (true) {
    size_t nl = cell.find('\n', start);
    std::string_view line = cell.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back({line, StringWidth(line, opts)});
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// Cuts one line into pieces of at most `width` cells. A unit wider than the whole column goes on a
// line of its own.
void Wrap(const Piece& line, int width, WidthOptions opts, std::vector<Piece>& out) {
  std::string_view s = line.text;
  size_t start = 0;
  int used = 0;
  for (size_t i = 0; i < s.size();) {
    TextUnit u = NextUnit(s, i, opts);
    if (used > 0 && used + u.width > width) {
      out.push_back({s.substr(start, i - start), used});
      start = i;
      used = 0;
    }
    used += u.width;
    i += u.len;
  }
  out.push_back({s.substr(start), used});
}

}  // namespace

TableStyle RoundedTableStyle() {
  return TableStyle{"╭", "╮", "╰", "╯", "─", "│", "┬", "┴", "├", "┤", "┼"};
}

void Table::SetColumnWidth(size_t column, int min, int max) {
  if (limits_.size() <= column) limits_.resize(column + 1);
  limits_[column] = {std::max(min, 0), std::max(max, 0)};
}

size_t Table::Columns() const {
  size_t cols = header_.size();
  for (const auto& r : rows_) cols = std::max(cols, r.size());
  return cols;
}

namespace {

Layout BuildLayout(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                   size_t cols, const std::vector<int>& mins, const std::vector<int>& maxs, WidthOptions opts) {
  Layout l;
  l.cols = cols;
  bool has_header = !header.empty();
  l.rows = rows.size() + (has_header ? 1 : 0);
  auto cell = [&](size_t r, size_t c) -> std::string_view {
    const auto& row = has_header ? (r == 0 ? header : rows[r - 1]) : rows[r];
    return c < row.size() ? std::string_view(row[c]) : std::string_view();
  };

  // Unwrapped lines and natural widths.
  std::vector<Piece> lines;
  std::vector<uint32_t> line_begin;
  line_begin.reserve(l.rows * cols + 1);
  l.widths.assign(cols, 0);
  for (size_t r = 0; r < l.rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      line_begin.push_back(static_cast<uint32_t>(lines.size()));
      size_t first = lines.size();
      SplitLines(cell(r, c), opts, lines);
      for (size_t k = first; k < lines.size(); ++k) l.widths[c] = std::max(l.widths[c], lines[k].width);
    }
  }
  line_begin.push_back(static_cast<uint32_t>(lines.size()));

  std::vector<bool> wraps(cols, false);
  for (size_t c = 0; c < cols; ++c) {
    if (maxs[c] > 0 && l.widths[c] > maxs[c]) {
      l.widths[c] = maxs[c];
      wraps[c] = true;
    }
    l.widths[c] = std::max(l.widths[c], mins[c]);
  }

  l.pieces.reserve(lines.size());
  l.cell_begin.reserve(line_begin.size());
  l.heights.assign(l.rows, 1);
  for (size_t r = 0; r < l.rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      size_t i = r * cols + c;
      l.cell_begin.push_back(static_cast<uint32_t>(l.pieces.size()));
      for (size_t k = line_begin[i]; k < line_begin[i + 1]; ++k) {
        if (wraps[c] && lines[k].width > l.widths[c]) {
          Wrap(lines[k], l.widths[c], opts, l.pieces);
        } else {
          l.pieces.push_back(lines[k]);
        }
      }
      l.heights[r] = std::max(l.heights[r], static_cast<int>(l.pieces.size() - l.cell_begin.back()));
    }
  }
  l.cell_begin.push_back(static_cast<uint32_t>(l.pieces.size()));
  return l;
}

size_t SizeBound(const Layout& l, const TableStyle& st, bool has_header) {
  size_t inner = 0;
  for (int w : l.widths) inner += static_cast<size_t>(w) + 2;
  size_t joint = std::max({st.top_left.size(), st.top_right.size(), st.bottom_left.size(), st.bottom_right.size(),
                           st.top_joint.size(), st.bottom_joint.size(), st.left_joint.size(),
                           st.right_joint.size(), st.cross.size()});
  size_t rule = inner * st.horizontal.size() + (l.cols + 1) * joint + 1;
  size_t line = inner + (l.cols + 1) * st.vertical.size() + 1;
  size_t lines = 0;
  for (int h : l.heights) lines += static_cast<size_t>(h);
  size_t text = 0;
  for (const auto& p : l.pieces) text += p.text.size();
  return (has_header ? 3 : 2) * rule + lines * line + text;
}

std::string RenderLayout(const Layout& l, const TableStyle& st, bool has_header, size_t reserve) {
  std::string out;
  out.reserve(reserve);
  auto rule = [&](std::string_view left, std::string_view joint, std::string_view right) {
    out += left;
    for (size_t c = 0; c < l.cols; ++c) {
      if (c) out += joint;
      for (int k = 0; k < l.widths[c] + 2; ++k) out += st.horizontal;
    }
    out += right;
  };
  rule(st.top_left, st.top_joint, st.top_right);
  for (size_t r = 0; r < l.rows; ++r) {
    for (int k = 0; k < l.heights[r]; ++k) {
      out += '\n';
      out += st.vertical;
      for (size_t c = 0; c < l.cols; ++c) {
        size_t i = r * l.cols + c;
        size_t idx = l.cell_begin[i] + static_cast<size_t>(k);
        out += ' ';
        int used = 0;
        if (idx < l.cell_begin[i + 1]) {
          out += l.pieces[idx].text;
          used = l.pieces[idx].width;
        }
        if (used < l.widths[c]) out.append(static_cast<size_t>(l.widths[c] - used), ' ');
        out += ' ';
        out += st.vertical;
      }
    }
    if (r == 0 && has_header) {
      out += '\n';
      rule(st.left_joint, st.cross, st.right_joint);
    }
  }
  out += '\n';
  rule(st.bottom_left, st.bottom_joint, st.bottom_right);
  return out;
}

}  // namespace

std::optional<std::string> Table::RenderWithin(size_t max_bytes) const {
  size_t cols = Columns();
  if (cols == 0) return std::string();
  std::vector<int> mins(cols, 0), maxs(cols, 0);
  for (size_t c = 0; c < cols && c < limits_.size(); ++c) {
    mins[c] = limits_[c].min;
    maxs[c] = limits_[c].max;
  }
  WidthOptions opts = width_opts_;
  bool has_header = !header_.empty();
  Layout l = BuildLayout(header_, rows_, cols, mins, maxs, opts);
  size_t bound = SizeBound(l, style_, has_header);
  if (bound > max_bytes) return std::nullopt;
  return RenderLayout(l, style_, has_header, bound);
}

std::string Table::Render() const { return *RenderWithin(SIZE_MAX); }

}  // namespace zumira::term
