/*
 * Lays out styled text as blocks, strings of lines split by newlines, and measures them in
 * terminal cells rather than bytes. Box::Render wraps the input, styles and aligns each line, then
 * adds blank lines, padding and border from the inside out; the setters return changed copies, so
 * calls can be chained. The join and place functions take finished blocks and add only spaces and
 * newlines. Alignment, joining and placing share one helper for splitting spare room, so they
 * round alike.
 */
#include "term/layout.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "base/with_member.h"
#include "term/wrap.h"

namespace zumira::term {

namespace {

// Cells of spare room that go before a block placed at pos.
int Before(int spare, Position pos) {
  // No room, or a line wider than its room, gives 0. Halves round up: 3 spare cells at 0.5 give
  // lround(1.5) = 2 before, which leaves 1 after.
  if (spare <= 0) return 0;
  pos = std::clamp(pos, 0.0, 1.0);
  return std::clamp(static_cast<int>(std::lround(spare * pos)), 0, spare);
}

// A run of `cells` cells made of copies of `piece` (a space when the piece is empty or wider).
std::string Repeat(std::string_view piece, int cells, WidthOptions opts) {
  int w = StringWidth(piece, opts);
  // A piece without width would never advance n. A 2-cell piece in 5 cells gives two copies and
  // one space.
  if (w <= 0) return Spaces(cells);
  std::string out;
  int n = 0;
  while (n + w <= cells) {
    out += piece;
    n += w;
  }
  out += Spaces(cells - n);
  return out;
}

// The line in the style; the style comes back after every reset inside the line, so that text
// after an inner styled part keeps the outer style.
std::string StyleLine(const Style& style, std::string_view line) {
  if (style.Plain() || line.empty()) return std::string(line);
  std::string on = style.Sequence();
  std::string out = on;
  size_t i = 0;
  while (i < line.size()) {
    size_t esc = line.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out.append(line.substr(i));
      break;
    }
    out.append(line.substr(i, esc - i));
    size_t n = EscapeLength(line, esc);
    // Where no sequence length is found, the ESC alone is copied, which keeps the loop moving.
    if (n == 0) n = 1;
    std::string_view seq = line.substr(esc, n);
    out.append(seq);
    // ESC[m, ESC[0m and ESC[00m count as resets: the parameter part is empty or all zeros.
    bool reset = seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm' &&
                 seq.substr(2, seq.size() - 3).find_first_not_of('0') == std::string_view::npos;
    if (reset) out += on;
    i = esc + n;
  }
  out += kSGRReset;
  return out;
}

// A tab becomes four spaces wherever it stands, so its width does not depend on the column.
std::string Normalize(std::string_view text) {
  std::string s = base::ReplaceAll(text, "\r\n", "\n");
  return base::ReplaceAll(s, "\t", "    ");
}

// The lines are views into the caller's blocks. Every row of a block, blank ones included, is
// filled to that block's widest line, so the next block starts at the same column throughout.
template <class Blocks>
std::string JoinHorizontalImpl(Position pos, const Blocks& blocks) {
  std::vector<std::vector<std::string_view>> lines;
  std::vector<int> widths;
  size_t tallest = 0;
  for (std::string_view b : blocks) {
    lines.push_back(SplitLines(b));
    widths.push_back(BlockWidth(b));
    tallest = std::max(tallest, lines.back().size());
  }
  if (lines.empty()) return "";
  std::vector<std::string> rows(tallest);
  for (size_t k = 0; k < lines.size(); ++k) {
    const auto& block = lines[k];
    // With heights 3 and 1 at kCenter, the short block has 2 spare lines and lands in row 1.
    int top = Before(static_cast<int>(tallest - block.size()), pos);
    for (size_t r = 0; r < tallest; ++r) {
      int i = static_cast<int>(r) - top;
      std::string_view line = (i >= 0 && static_cast<size_t>(i) < block.size()) ? block[i] : std::string_view();
      rows[r] += line;
      rows[r] += Spaces(widths[k] - StringWidth(line));
    }
  }
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += '\n';
    out += rows[r];
  }
  return out;
}

// Takes two passes, because the widest line must be known before any line is filled. Lines are
// placed one by one, so those of one block may start at different columns.
template <class Blocks>
std::string JoinVerticalImpl(Position pos, const Blocks& blocks) {
  int widest = 0;
  for (std::string_view b : blocks) widest = std::max(widest, BlockWidth(b));
  std::string out;
  bool first = true;
  for (std::string_view b : blocks) {
    for (std::string_view line : SplitLines(b)) {
      if (!first) out += '\n';
      first = false;
      int spare = widest - StringWidth(line);
      int left = Before(spare, pos);
      out += Spaces(left);
      out += line;
      out += Spaces(spare - left);
    }
  }
  return out;
}

}  // namespace

Border Border::Normal() { return {"─", "─", "│", "│", "┌", "┐", "└", "┘"}; }
Border Border::Rounded() { return {"─", "─", "│", "│", "╭", "╮", "╰", "╯"}; }
Border Border::Thick() { return {"━", "━", "┃", "┃", "┏", "┓", "┗", "┛"}; }
Border Border::Double() { return {"═", "═", "║", "║", "╔", "╗", "╚", "╝"}; }

Box Box::Text(Style s) const { return base::WithMember(*this, &Box::text, s); }
// Negative sides are stored as 0, so padding never takes cells away from the content.
Box Box::Padding(int top, int right, int bottom, int left) const {
  Sides sides{std::max(top, 0), std::max(right, 0), std::max(bottom, 0), std::max(left, 0)};
  return base::WithMember(*this, &Box::padding, sides);
}
// A negative width becomes 0, which means as wide as the content, without wrapping.
Box Box::Width(int w) const { return base::WithMember(*this, &Box::width, std::max(w, 0)); }
Box Box::Height(int h) const { return base::WithMember(*this, &Box::height, std::max(h, 0)); }
Box Box::Align(Position horizontal) const { return base::WithMember(*this, &Box::align, horizontal); }
Box Box::AlignVertical(Position vertical) const { return base::WithMember(*this, &Box::valign, vertical); }
// The type is written term::Border because inside Box the plain name means this method.
Box Box::Border(term::Border border_chars, Style s) const {
  Box b = *this;
  b.border = std::move(border_chars);
  b.border_style = s;
  return b;
}
// The switches have an effect only once a border is set.
Box Box::BorderSides(bool top, bool right, bool bottom, bool left) const {
  Box b = *this;
  b.border_top = top;
  b.border_right = right;
  b.border_bottom = bottom;
  b.border_left = left;
  return b;
}

// Side pieces are measured, as they need not be one cell wide; FrameHeight counts one line per
// horizontal edge.
int Box::FrameWidth() const {
  int w = padding.left + padding.right;
  if (border) {
    if (border_left) w += StringWidth(border->left, widths);
    if (border_right) w += StringWidth(border->right, widths);
  }
  return w;
}

int Box::FrameHeight() const {
  int h = padding.top + padding.bottom;
  if (border) h += (border_top ? 1 : 0) + (border_bottom ? 1 : 0);
  return h;
}

std::string Box::Render(std::string_view input) const {
  std::string src = Normalize(input);
  // With Width(80) and Padding(0, 1) room is 78: text wraps and is filled to 78, and the padding
  // brings full back to 80.
  int room = width > 0 ? std::max(width - padding.left - padding.right, 0) : 0;
  std::string wrapped = room > 0 ? Wrap(src, room, widths) : src;
  // These are views into wrapped, which must stay unchanged while they are in use.
  std::vector<std::string_view> raw = SplitLines(wrapped);

  int inner = room;
  if (width == 0) {
    for (std::string_view l : raw) inner = std::max(inner, StringWidth(l, widths));
  }
  // Only the background is taken over, so the text's other attributes do not reach the filling
  // spaces.
  Style fill;
  if (text.bg) fill = fill.Bg(*text.bg);
  auto blank = [&](int n) { return fill.Render(Spaces(n)); };

  std::vector<std::string> lines;
  lines.reserve(raw.size());
  for (std::string_view l : raw) {
    int spare = inner - StringWidth(l, widths);
    int left = Before(spare, align);
    lines.push_back(blank(left) + StyleLine(text, l) + blank(spare - left));
  }
  if (height > 0) {
    int want = std::max(height - padding.top - padding.bottom, 0);
    // Content taller than the height gives a negative spare and stays whole. Height 5 without
    // padding and 2 lines at kCenter leave 3: 2 blank lines above, 1 below.
    int spare = want - static_cast<int>(lines.size());
    if (spare > 0) {
      int top = Before(spare, valign);
      lines.insert(lines.begin(), static_cast<size_t>(top), blank(inner));
      lines.insert(lines.end(), static_cast<size_t>(spare - top), blank(inner));
    }
  }
  int full = inner + padding.left + padding.right;
  std::vector<std::string> rows;
  rows.reserve(lines.size() + padding.top + padding.bottom);
  for (int i = 0; i < padding.top; ++i) rows.push_back(blank(full));
  for (auto& l : lines) rows.push_back(blank(padding.left) + l + blank(padding.right));
  for (int i = 0; i < padding.bottom; ++i) rows.push_back(blank(full));

  std::string out;
  bool first = true;
  // The newline goes before each row but the first, so the block does not end in one.
  auto line = [&](std::string_view row) {
    if (!first) out += '\n';
    first = false;
    out += row;
  };
  if (!border) {
    for (const auto& r : rows) line(r);
    return out;
  }
  const term::Border& b = *border;
  std::string left = border_left ? border_style.Render(b.left) : "";
  std::string right = border_right ? border_style.Render(b.right) : "";
  // A corner is drawn only beside a visible side, so edges and rows match in width when corner and
  // side pieces do.
  if (border_top) {
    line(border_style.Render((border_left ? b.top_left : "") + Repeat(b.top, full, widths) +
                             (border_right ? b.top_right : "")));
  }
  for (const auto& r : rows) line(std::string(left).append(r).append(right));
  if (border_bottom) {
    line(border_style.Render((border_left ? b.bottom_left : "") + Repeat(b.bottom, full, widths) +
                             (border_right ? b.bottom_right : "")));
  }
  return out;
}

int BlockWidth(std::string_view block, WidthOptions opts) {
  int w = 0;
  for (std::string_view l : SplitLines(block)) w = std::max(w, StringWidth(l, opts));
  return w;
}

// A newline at the end opens one more line: "a\n" has height 2.
int BlockHeight(std::string_view block) { return 1 + static_cast<int>(std::count(block.begin(), block.end(), '\n')); }

std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks) {
  return JoinHorizontalImpl(pos, blocks);
}
std::string JoinHorizontal(Position pos, std::initializer_list<std::string_view> blocks) {
  return JoinHorizontalImpl(pos, blocks);
}
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) { return JoinVerticalImpl(pos, blocks); }
std::string JoinVertical(Position pos, std::initializer_list<std::string_view> blocks) {
  return JoinVerticalImpl(pos, blocks);
}

// Lines of 4 and 2 cells in a width of 10 at kCenter both start at column 3 and get 3 and 5 spaces
// after them.
std::string PlaceHorizontal(int width, Position pos, std::string_view block, WidthOptions opts) {
  int widest = BlockWidth(block, opts);
  if (widest >= width) return std::string(block);
  std::string out;
  bool first = true;
  for (std::string_view line : SplitLines(block)) {
    if (!first) out += '\n';
    first = false;
    int w = StringWidth(line, opts);
    // The block moves as a whole: every line starts at the same column.
    int left = Before(width - widest, pos);
    out += Spaces(left);
    out += line;
    out += Spaces(width - left - w);
  }
  return out;
}

// Blank rows are as wide as the block's widest line. Height 6 with 3 lines at kCenter gives 2 rows
// above and 1 below.
std::string PlaceVertical(int height, Position pos, std::string_view block, WidthOptions opts) {
  int h = BlockHeight(block);
  if (h >= height) return std::string(block);
  std::string blank = Spaces(BlockWidth(block, opts));
  int top = Before(height - h, pos);
  std::string out;
  for (int i = 0; i < top; ++i) {
    out += blank;
    out += '\n';
  }
  out += block;
  for (int i = top + h; i < height; ++i) {
    out += '\n';
    out += blank;
  }
  return out;
}

// The horizontal step comes first, so that the blank rows of the vertical step get the full width.
std::string Place(int width, int height, Position hpos, Position vpos, std::string_view block, WidthOptions opts) {
  return PlaceVertical(height, vpos, PlaceHorizontal(width, hpos, block, opts), opts);
}

}  // namespace zumira::term
