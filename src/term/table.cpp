#include "term/table.h"

#include <cstdint>

namespace zumira::term {
namespace {

// Narrowest a column is made when the table is fitted to a width (narrower columns keep their own
// width): four wide characters, or a short word.
constexpr int kMinFittedColumn = 8;
constexpr int kTabStop = 8;

struct Piece {
  std::string_view text;
  int width = 0;
};

// Every cell's lines, unwrapped. Cells are row-major, the header (when set) first.
struct Cells {
  size_t cols = 0;
  size_t rows = 0;
  bool has_header = false;
  std::vector<Piece> lines;
  std::vector<uint32_t> begin;  // cell i owns lines [begin[i], begin[i + 1])
  std::vector<int> natural;     // widest line of each column
};

// Where every cell's lines are, after wrapping.
struct Layout {
  size_t cols = 0;
  size_t rows = 0;
  std::vector<int> widths;
  std::vector<Piece> pieces;
  std::vector<uint32_t> cell_begin;  // cell i owns pieces [cell_begin[i], cell_begin[i + 1])
  std::vector<int> heights;          // lines of each row
};

// The text with every tab replaced by the spaces up to the next stop, counted from the start of
// its line; the text itself when it holds no tab.
std::string ExpandTabs(std::string cell, WidthOptions opts) {
  if (cell.find('\t') == std::string::npos) return cell;
  std::string out;
  out.reserve(cell.size() + kTabStop);
  int column = 0;
  for (size_t i = 0; i < cell.size();) {
    if (cell[i] == '\t' || cell[i] == '\n') {
      int spaces = cell[i] == '\t' ? kTabStop - column % kTabStop : 0;
      out.append(static_cast<size_t>(spaces), ' ');
      column = cell[i] == '\t' ? column + spaces : 0;
      if (cell[i] == '\n') out += '\n';
      ++i;
      continue;
    }
    TextUnit u = NextUnit(cell, i, opts);
    out.append(cell, i, u.len);
    column += u.width;
    i += u.len;
  }
  return out;
}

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
void CutAtWidth(const Piece& line, int width, WidthOptions opts, std::vector<Piece>& out) {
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

bool IsSpace(std::string_view s, size_t i, const TextUnit& u) { return !u.escape && u.len == 1 && s[i] == ' '; }

// Cuts one line into pieces of at most `width` cells between words: at a run of spaces (dropped
// there, and at the start of a continuation line) or on either side of a wide character. A word
// wider than the column is cut between units; a unit wider than the column goes on a line of its
// own.
void WrapWords(std::string_view s, int width, WidthOptions opts, std::vector<Piece>& out) {
  size_t start = 0;  // the current line
  int used = 0;
  bool can_break = false;
  size_t line_end = 0;  // where the line may end,
  int end_used = 0;     // its cells up to there,
  size_t next = 0;      // and where the next line then starts
  int next_used = 0;
  bool prev_space = false;
  bool at_text_start = true;  // start is the start of the text, not of a continuation
  auto mark = [&](size_t end, int end_cells, size_t next_start, int next_cells) {
    can_break = true;
    line_end = end;
    end_used = end_cells;
    next = next_start;
    next_used = next_cells;
  };
  for (size_t i = 0; i < s.size();) {
    TextUnit u = NextUnit(s, i, opts);
    if (IsSpace(s, i, u)) {
      if (i == start && !at_text_start) {  // no spaces at the start of a continuation line
        start = i + 1;
        i += 1;
        continue;
      }
      if (used + 1 > width) {  // spaces past the width end the line
        out.push_back({s.substr(start, i - start), used});
        start = i + 1;
        used = 0;
        can_break = false;
        at_text_start = false;
        prev_space = true;
        i += 1;
        continue;
      }
      if (!prev_space && i > start) mark(i, used, i + 1, used + 1);
      if (prev_space && can_break && next == i) mark(line_end, end_used, i + 1, used + 1);
      prev_space = true;
      used += 1;
      i += 1;
      continue;
    }
    if (u.width == 2 && !prev_space && i > start) mark(i, used, i, used);
    if (used > 0 && used + u.width > width) {
      if (can_break && line_end > start) {
        out.push_back({s.substr(start, line_end - start), end_used});
        start = next;
        used -= next_used;
      } else {
        out.push_back({s.substr(start, i - start), used});
        start = i;
        used = 0;
      }
      can_break = false;
      at_text_start = false;
    }
    prev_space = false;
    used += u.width;
    i += u.len;
    if (u.width == 2) mark(i, used, i, used);
  }
  out.push_back({s.substr(start), used});
}

// Whether a line is one word: no space and no wide character (a number, a code, a time).
bool IsOneWord(std::string_view s, WidthOptions opts) {
  for (size_t i = 0; i < s.size();) {
    TextUnit u = NextUnit(s, i, opts);
    if (u.width == 2 || IsSpace(s, i, u)) return false;
    i += u.len;
  }
  return true;
}

int Sum(const std::vector<int>& v) {
  int total = 0;
  for (int x : v) total += x;
  return total;
}

// Narrows the widest columns, none below its floor, until the widths add up to at most `budget`
// (water-filling: every narrowed column ends at one level, or one cell above it); false when the
// floors do not fit.
bool Narrow(std::vector<int>& widths, const std::vector<int>& floors, int budget) {
  if (Sum(widths) <= budget) return true;
  auto capped = [&](int level) {
    int total = 0;
    for (size_t c = 0; c < widths.size(); ++c) total += std::max(floors[c], std::min(widths[c], level));
    return total;
  };
  if (capped(0) > budget) return false;
  int low = 0, high = *std::max_element(widths.begin(), widths.end());  // capped(low) fits
  while (low + 1 < high) {
    int mid = low + (high - low) / 2;
    (capped(mid) <= budget ? low : high) = mid;
  }
  int spare = budget - capped(low);
  for (size_t c = 0; c < widths.size(); ++c) {
    int w = std::max(floors[c], std::min(widths[c], low));
    if (spare > 0 && w == low && widths[c] > low) {
      ++w;
      --spare;
    }
    widths[c] = w;
  }
  return true;
}

// The column widths for a fitted table: text columns give way first, down to the fitted minimum;
// then columns of single words, whose values were kept whole until then. Nothing when the
// minimums do not fit.
std::optional<std::vector<int>> FitColumns(const Cells& cells, std::vector<int> widths, int content,
                                           WidthOptions opts) {
  std::vector<int> keep(cells.cols), least(cells.cols);
  for (size_t c = 0; c < cells.cols; ++c) {
    least[c] = std::min(widths[c], kMinFittedColumn);
    bool words = false, one_word = true;
    int values = 0;
    for (size_t r = cells.has_header ? 1 : 0; r < cells.rows && one_word; ++r) {
      size_t i = r * cells.cols + c;
      for (size_t k = cells.begin[i]; k < cells.begin[i + 1]; ++k) {
        const Piece& line = cells.lines[k];
        if (line.text.empty()) continue;
        words = true;
        one_word = one_word && IsOneWord(line.text, opts);
        values = std::max(values, line.width);
      }
    }
    keep[c] = words && one_word ? std::max(least[c], std::min(values, widths[c])) : least[c];
  }
  if (Narrow(widths, keep, content)) return widths;
  for (size_t c = 0; c < cells.cols; ++c) widths[c] = std::min(widths[c], keep[c]);
  if (Narrow(widths, least, content)) return widths;
  return std::nullopt;
}

Cells SplitCells(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows, size_t cols,
                 WidthOptions opts) {
  Cells cells;
  cells.cols = cols;
  cells.has_header = !header.empty();
  cells.rows = rows.size() + (cells.has_header ? 1 : 0);
  cells.begin.reserve(cells.rows * cols + 1);
  cells.natural.assign(cols, 0);
  for (size_t r = 0; r < cells.rows; ++r) {
    const auto& row = cells.has_header ? (r == 0 ? header : rows[r - 1]) : rows[r];
    for (size_t c = 0; c < cols; ++c) {
      cells.begin.push_back(static_cast<uint32_t>(cells.lines.size()));
      size_t first = cells.lines.size();
      SplitLines(c < row.size() ? std::string_view(row[c]) : std::string_view(), opts, cells.lines);
      for (size_t k = first; k < cells.lines.size(); ++k) {
        cells.natural[c] = std::max(cells.natural[c], cells.lines[k].width);
      }
    }
  }
  cells.begin.push_back(static_cast<uint32_t>(cells.lines.size()));
  return cells;
}

Layout WrapCells(const Cells& cells, std::vector<int> widths, const std::vector<bool>& wraps, bool by_words,
                 WidthOptions opts) {
  Layout l;
  l.cols = cells.cols;
  l.rows = cells.rows;
  l.widths = std::move(widths);
  l.pieces.reserve(cells.lines.size());
  l.cell_begin.reserve(cells.begin.size());
  l.heights.assign(l.rows, 1);
  for (size_t r = 0; r < l.rows; ++r) {
    for (size_t c = 0; c < l.cols; ++c) {
      size_t i = r * l.cols + c;
      l.cell_begin.push_back(static_cast<uint32_t>(l.pieces.size()));
      for (size_t k = cells.begin[i]; k < cells.begin[i + 1]; ++k) {
        const Piece& line = cells.lines[k];
        if (!wraps[c] || line.width <= l.widths[c]) {
          l.pieces.push_back(line);
        } else if (by_words) {
          WrapWords(line.text, l.widths[c], opts, l.pieces);
        } else {
          CutAtWidth(line, l.widths[c], opts, l.pieces);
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
                           st.top_joint.size(), st.bottom_joint.size(), st.left_joint.size(), st.right_joint.size(),
                           st.cross.size()});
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

// The body rows as records at `width`: each cell a line of its column's label (the header's text,
// its lines joined by spaces), the separator and the value, labels padded to one width and values
// wrapped under the first value line. When that leaves too little room, the label stands on its
// own line with the value under it.
class Records {
 public:
  Records(const Cells& cells, const TableStyle& st, int width, WidthOptions opts)
      : cells_(cells), st_(st), width_(width), opts_(opts) {
    for (size_t c = 0; c < cells.cols; ++c) {
      std::string label;
      if (cells.has_header) {
        for (size_t k = cells.begin[c]; k < cells.begin[c + 1]; ++k) {
          if (!label.empty() && !cells.lines[k].text.empty()) label += ' ';
          label += cells.lines[k].text;
        }
        label += st.label_separator;
      }
      label_width_ = std::max(label_width_, StringWidth(label, opts));
      labels_.push_back(std::move(label));
    }
    stacked_ = width - label_width_ < kMinFittedColumn;
    value_width_ = std::max(stacked_ ? width : width - label_width_, 1);
  }

  // An upper bound of the drawing's size in bytes.
  size_t SizeBound() {
    size_t label_bytes = 0;
    for (const auto& l : labels_) label_bytes = std::max(label_bytes, l.size());
    size_t per_line = label_bytes + static_cast<size_t>(std::max(label_width_, 0)) + 1;
    WrapValues();
    size_t text = 0;
    for (const auto& p : pieces_) text += p.text.size();
    size_t records = cells_.rows - (cells_.has_header ? 1 : 0);
    size_t rule = static_cast<size_t>(width_) * st_.horizontal.size() + 1;
    return (pieces_.size() + cells_.cols * records) * per_line * 2 + text + records * rule;
  }

  std::string Render(size_t reserve) {
    WrapValues();
    std::string out;
    out.reserve(reserve);
    size_t first_row = cells_.has_header ? 1 : 0;
    for (size_t r = first_row; r < cells_.rows; ++r) {
      if (r > first_row) {
        out += '\n';
        for (int k = 0; k < width_; ++k) out += st_.horizontal;
      }
      for (size_t c = 0; c < cells_.cols; ++c) AppendCell(r * cells_.cols + c, c, out);
    }
    return out;
  }

 private:
  // Wraps every value line once.
  void WrapValues() {
    if (!piece_begin_.empty()) return;
    for (size_t i = 0; i < cells_.begin.size() - 1; ++i) {
      piece_begin_.push_back(static_cast<uint32_t>(pieces_.size()));
      if (cells_.has_header && i < cells_.cols) continue;
      for (size_t k = cells_.begin[i]; k < cells_.begin[i + 1]; ++k) {
        const Piece& line = cells_.lines[k];
        if (line.width <= value_width_) {
          pieces_.push_back(line);
        } else {
          WrapWords(line.text, value_width_, opts_, pieces_);
        }
      }
    }
    piece_begin_.push_back(static_cast<uint32_t>(pieces_.size()));
  }

  void AppendCell(size_t i, size_t column, std::string& out) {
    if (!out.empty()) out += '\n';
    const std::string& label = labels_[column];
    bool empty = true;
    for (size_t k = piece_begin_[i]; k < piece_begin_[i + 1]; ++k) empty = empty && pieces_[k].text.empty();
    if (stacked_) {
      std::vector<Piece> label_lines;
      WrapWords(label, width_, opts_, label_lines);
      for (size_t k = 0; k < label_lines.size(); ++k) {
        if (k) out += '\n';
        out += label_lines[k].text;
      }
    } else {
      out += label;
    }
    if (empty) return;
    if (!stacked_) out.append(static_cast<size_t>(label_width_ - StringWidth(label, opts_)), ' ');
    int indent = stacked_ ? 0 : label_width_;
    bool first = !stacked_;
    for (size_t k = piece_begin_[i]; k < piece_begin_[i + 1]; ++k) {
      if (!first) {
        out += '\n';
        out.append(static_cast<size_t>(indent), ' ');
      }
      out += pieces_[k].text;
      first = false;
    }
  }

  const Cells& cells_;
  const TableStyle& st_;
  int width_;
  WidthOptions opts_;
  std::vector<std::string> labels_;
  int label_width_ = 0;
  bool stacked_ = false;
  int value_width_ = 1;
  std::vector<Piece> pieces_;
  std::vector<uint32_t> piece_begin_;
};

}  // namespace

TableStyle RoundedTableStyle() { return TableStyle{"╭", "╮", "╰", "╯", "─", "│", "┬", "┴", "├", "┤", "┼"}; }

void Table::SetHeader(std::vector<std::string> cells) {
  for (auto& cell : cells) cell = ExpandTabs(std::move(cell), width_opts_);
  header_ = std::move(cells);
}

void Table::AddRow(std::vector<std::string> cells) {
  for (auto& cell : cells) cell = ExpandTabs(std::move(cell), width_opts_);
  rows_.push_back(std::move(cells));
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

std::optional<std::string> Table::RenderWithin(size_t max_bytes) const {
  size_t cols = Columns();
  if (cols == 0) return std::string();
  WidthOptions opts = width_opts_;
  bool has_header = !header_.empty();
  Cells cells = SplitCells(header_, rows_, cols, opts);

  std::vector<int> widths = cells.natural;
  std::vector<bool> wraps(cols, false);
  for (size_t c = 0; c < cols && c < limits_.size(); ++c) {
    if (limits_[c].max > 0 && widths[c] > limits_[c].max) {
      widths[c] = limits_[c].max;
      wraps[c] = true;
    }
    widths[c] = std::max(widths[c], limits_[c].min);
  }
  if (fit_width_ > 0) {
    int borders = static_cast<int>(cols + 1) * StringWidth(style_.vertical, opts) + 2 * static_cast<int>(cols);
    auto fitted = FitColumns(cells, std::move(widths), fit_width_ - borders, opts);
    if (!fitted) {
      Records records(cells, style_, fit_width_, opts);
      size_t bound = records.SizeBound();
      if (bound > max_bytes) return std::nullopt;
      return records.Render(bound);
    }
    widths = std::move(*fitted);
    wraps.assign(cols, true);
  }
  Layout l = WrapCells(cells, std::move(widths), wraps, fit_width_ > 0, opts);
  size_t bound = SizeBound(l, style_, has_header);
  if (bound > max_bytes) return std::nullopt;
  return RenderLayout(l, style_, has_header, bound);
}

std::string Table::Render() const { return *RenderWithin(SIZE_MAX); }

}  // namespace zumira::term
