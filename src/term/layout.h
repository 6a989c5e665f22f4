// Blocks of styled text: padding, borders, width with wrapping, alignment, joining blocks side by
// side or on top of each other, and placing a block in an area. Escape sequences take no cells;
// wide characters take two.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "term/width.h"

namespace zumira::term {

// Where a block goes in spare room: 0 at the left or top, 1 at the right or bottom, 0.5 in the
// middle (an odd cell left over goes before the block).
using Position = double;
inline constexpr Position kLeft = 0.0;
inline constexpr Position kTop = 0.0;
inline constexpr Position kCenter = 0.5;
inline constexpr Position kRight = 1.0;
inline constexpr Position kBottom = 1.0;

struct Border {
  std::string top, bottom, left, right;
  std::string top_left, top_right, bottom_left, bottom_right;

  static Border Normal();   // ─ │ ┌ ┐ └ ┘
  static Border Rounded();  // ─ │ ╭ ╮ ╰ ╯
  static Border Thick();    // ━ ┃ ┏ ┓ ┗ ┛
  static Border Double();   // ═ ║ ╔ ╗ ╚ ╝
};

struct Sides {
  int top = 0, right = 0, bottom = 0, left = 0;
};

// How a block is drawn. A plain value; the setters return changed copies.
//   Box().Text(Style().Fg("#959da9")).Padding(0, 1).Width(80).Render(text)
struct Box {
  Style text;              // applied to every line of the content
  Sides padding;           // spaces around the content, inside the border
  int width = 0;           // cells including padding, excluding the border; 0: as wide as the content
  int height = 0;          // lines including padding, excluding the border; a minimum; 0: the content's
  Position align = kLeft;  // of lines narrower than the block
  Position valign = kTop;  // of the content when the block is taller
  std::optional<term::Border> border;
  Style border_style;
  bool border_top = true, border_right = true, border_bottom = true, border_left = true;
  WidthOptions widths;

  Box Text(Style s) const;
  Box Padding(int all) const { return Padding(all, all, all, all); }
  Box Padding(int vertical, int horizontal) const { return Padding(vertical, horizontal, vertical, horizontal); }
  Box Padding(int top, int right, int bottom, int left) const;
  Box Width(int w) const;
  Box Height(int h) const;
  Box Align(Position horizontal) const;
  Box AlignVertical(Position vertical) const;
  Box Border(term::Border b, Style s = {}) const;
  Box BorderSides(bool top, bool right, bool bottom, bool left) const;

  // Cells and lines that padding and border add around the content.
  int FrameWidth() const;
  int FrameHeight() const;

  // Tabs become four spaces; with a width the text is wrapped to the room inside the padding;
  // lines are filled with spaces to the block's width (in the text's background colour, if any).
  std::string Render(std::string_view text) const;
};

// Widest line, in cells; number of lines ("" has one).
int BlockWidth(std::string_view block, WidthOptions opts = {});
int BlockHeight(std::string_view block);

// Blocks side by side, top edges placed by `pos` (kTop, kCenter, kBottom); shorter blocks are
// filled with blank lines, narrower lines with spaces.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks);
std::string JoinHorizontal(Position pos, std::initializer_list<std::string_view> blocks);
// Blocks on top of each other, lines placed by `pos` (kLeft, kCenter, kRight) in the widest.
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);
std::string JoinVertical(Position pos, std::initializer_list<std::string_view> blocks);

// The block in a width × height area filled with unstyled spaces; a bigger block is unchanged
// along that axis.
std::string Place(int width, int height, Position hpos, Position vpos, std::string_view block, WidthOptions opts = {});
std::string PlaceHorizontal(int width, Position pos, std::string_view block, WidthOptions opts = {});
std::string PlaceVertical(int height, Position pos, std::string_view block, WidthOptions opts = {});

}  // namespace zumira::term
