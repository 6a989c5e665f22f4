// Blocks, borders, wrapping, joins and placement rendered to exact strings.
#include <gtest/gtest.h>

#include <string>

#include "term/layout.h"
#include "term/wrap.h"

namespace zumira::term {
namespace {

// Compares the output of Box, Wrap, Truncate, the joins and Place with exact strings, escapes and
// trailing blanks included, so a change in either shows even where the screen would look the same.
// Widths are counted in terminal cells, two for a Chinese character. The two constants spell out
// the colour and reset sequences that the first test expects around the border.
const std::string kGrey = "\x1b[38;2;126;137;155m";  // #7e899b
const std::string kReset = "\x1b[0m";

TEST(TuiLayout, PaddingAndColouredBorder) {
  Box box = Box().Padding(0, 1).Border(Border::Normal(), Style().Fg("#7e899b"));
  // Each piece of the border is coloured and reset on its own, so the colour does not run into the
  // content between the side bars.
  EXPECT_EQ(box.Render("hi"), kGrey + "┌────┐" + kReset + "\n" +                                 //
                                  kGrey + "│" + kReset + " hi " + kGrey + "│" + kReset + "\n" +  //
                                  kGrey + "└────┘" + kReset);
  // Two border cells and two of padding make 4; there is no vertical padding, so the frame height
  // is just the two border rows.
  EXPECT_EQ(box.FrameWidth(), 4);
  EXPECT_EQ(box.FrameHeight(), 2);
  EXPECT_EQ(Box().Border(Border::Rounded()).Padding(1, 0).Render("ab"), "╭──╮\n│  │\n│ab│\n│  │\n╰──╯");
  // The first and third flags are top and bottom. With the sides off, the lines are only as wide
  // as the text.
  EXPECT_EQ(Box().Border(Border::Normal()).BorderSides(true, false, true, false).Render("x"), "─\nx\n─");
}

TEST(TuiLayout, CustomBorderCharactersAroundWideText) {
  // The first four strings are the edges, top, bottom, left and right; the corners follow, top
  // pair before bottom pair.
  Border dashed{"┄", "┄", "┆", "┆", "┌", "┐", "└", "┘"};
  std::string box = Box()
                        .Text(Style().Fg("#7e899b").Bold())
                        .Padding(0, 2)
                        .Border(dashed, Style().Fg("#7e899b"))
                        .Render("欢迎来到岚栖咖啡CLI!");
  // Escapes are stripped to check the shape alone; the last line of the test checks the text style
  // separately.
  EXPECT_EQ(StripEscapes(box),
            "┌┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┐\n"
            "┆  欢迎来到岚栖咖啡CLI!  ┆\n"
            "└┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┘");
  // Eight Chinese characters take 16 cells and "CLI!" 4, which with 4 of padding and 2 of border
  // gives 26.
  EXPECT_EQ(BlockWidth(box), 26);
  EXPECT_NE(box.find("\x1b[1;38;2;126;137;155m欢迎"), std::string::npos);
}

TEST(TuiLayout, WidthWrapsAndFills) {
  // "hello world" needs 11 cells, one too many, so the line breaks after hello, and both lines are
  // filled to 10.
  EXPECT_EQ(Box().Width(10).Render("hello world foo"), "hello     \nworld foo ");
  EXPECT_EQ(Box().Width(6).Render("你好世界"), "你好世\n界    ");
  // The width includes the padding: 8 leaves 6 for text, so "ab cd" fits in 5 and ef moves down.
  EXPECT_EQ(Box().Width(8).Padding(0, 1).Render("ab cd ef"), " ab cd  \n ef     ");
  EXPECT_EQ(Box().Width(6).Align(kCenter).Render("ab"), "  ab  ");
  EXPECT_EQ(Box().Width(6).Align(kRight).Render("ab\nabcd"), "    ab\n  abcd");
  EXPECT_EQ(Box().Height(3).AlignVertical(kBottom).Render("x"), " \n \nx");
  EXPECT_EQ(Box().Render("a\tb"), "a    b");
  // The fill carries the background too; otherwise the colour would stop at the end of the text.
  EXPECT_EQ(Box().Text(Style().Bg("#000000")).Width(3).Render("a"),
            "\x1b[48;2;0;0;0ma\x1b[0m\x1b[48;2;0;0;0m  \x1b[0m");
  // A 108-cell line at a width of 80 takes two lines.
  std::string long_line(108, 'x');
  EXPECT_EQ(BlockHeight(Box().Width(80).Render(long_line)), 2);
}

TEST(TuiLayout, InnerResetsKeepTheOuterStyle) {
  const std::string fg = "\x1b[38;2;149;157;169m";
  std::string inner = "a" + Style().Bold().Render("b") + "c";
  // The reset after the inner "b" also ends the outer colour, so it has to be opened again before
  // "c".
  EXPECT_EQ(Box().Text(Style().Fg("#959da9")).Render(inner), fg + "a\x1b[1mb" + kReset + fg + "c" + kReset);
}

TEST(TuiLayout, WrapIsEscapeAware) {
  struct Case {
    const char* name;
    std::string in;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"style reopened on the next line", "\x1b[1mhello world\x1b[0m", 5, "\x1b[1mhello\x1b[0m\n\x1b[1mworld\x1b[0m"},
      {"breaks beside wide characters", "请帮我点一杯拿铁 please", 10, "请帮我点一\n杯拿铁\nplease"},
      {"long word is cut", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"indentation stays", "   - 方式", 20, "   - 方式"},
      {"trailing spaces as far as they fit", "ab  ", 3, "ab "},
      {"line breaks kept", "a b\nc", 1, "a\nb\nc"},
      {"hyperlink reopened", "\x1b]8;;http://x\x1b\\点击 跳转\x1b]8;;\x1b\\", 4,
       "\x1b]8;;http://x\x1b\\点击\x1b]8;;\x1b\\\n\x1b]8;;http://x\x1b\\跳转\x1b]8;;\x1b\\"},
      {"no width, no change", "a b", 0, "a b"},
  };
  // Styles and links are closed before each break and reopened after it, so every line can be
  // padded or joined on its own.
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.in, c.width), c.want) << c.name;
  // Lines are cut separately. Two Chinese characters fill 4 of the 5 cells and a third would need
  // 6, so it is left out whole, while the closing reset is kept.
  EXPECT_EQ(Truncate("\x1b[31m你好世界\x1b[0m\nabcdef", 5), "\x1b[31m你好\x1b[0m\nabcde");
}

TEST(TuiLayout, Joins) {
  // Five lines beside two, centred: the two take rows 3 and 4 (the odd spare row goes above).
  std::string logo = "L1\nL2\nL3\nL4\nL5";
  EXPECT_EQ(JoinHorizontal(kCenter, {logo, "  ", "T1\nT2"}), "L1    \nL2    \nL3  T1\nL4  T2\nL5    ");
  EXPECT_EQ(JoinHorizontal(kTop, {"a\nb", "中"}), "a中\nb  ");
  EXPECT_EQ(JoinHorizontal(kBottom, {"a\nb", "中"}), "a  \nb中");
  EXPECT_EQ(JoinVertical(kLeft, {"a", "bcd"}), "a  \nbcd");
  EXPECT_EQ(JoinVertical(kRight, {"a", "bcd"}), "  a\nbcd");
  // Three spare cells are split with the odd one in front: two on the left, one on the right.
  EXPECT_EQ(JoinVertical(kCenter, {"a", "bcde"}), "  a \nbcde");
  EXPECT_EQ(JoinVertical(kLeft, {"\x1b[1m你\x1b[0m", "abc"}), "\x1b[1m你\x1b[0m \nabc");
  // An empty block still takes a line, filled to the common width.
  EXPECT_EQ(JoinVertical(kLeft, std::vector<std::string>{"x", "", "y"}), "x\n \ny");
}

TEST(TuiLayout, PlaceInAnArea) {
  EXPECT_EQ(Place(5, 3, kCenter, kCenter, "ab"), "     \n  ab \n     ");
  EXPECT_EQ(Place(4, 3, kLeft, kTop, "a\n你"), "a   \n你  \n    ");
  // Text larger than the area is returned whole, not cut.
  EXPECT_EQ(Place(2, 1, kLeft, kTop, "abc"), "abc");
  EXPECT_EQ(Place(3, 2, kRight, kBottom, "\x1b[1mx\x1b[0m"), "   \n  \x1b[1mx\x1b[0m");
}

TEST(TuiLayout, WidthsOfChineseAndAmbiguousCharacters) {
  EXPECT_EQ(BlockWidth("中文\nab"), 4);
  // The final line break counts as the start of a third, empty line.
  EXPECT_EQ(BlockHeight("中文\nab\n"), 3);
  EXPECT_EQ(BlockWidth("\x1b[38;2;1;2;3m拿铁\x1b[0m"), 4);
  // The block honours the ambiguous-width rule: "±" is one cell, or two in ambiguous-wide mode.
  Box narrow = Box().Border(Border::Normal());
  // A copy, so that setting the flag below leaves the narrow box unchanged.
  Box wide = narrow;
  wide.widths.ambiguous_wide = true;
  EXPECT_EQ(narrow.Render("±±"), "┌──┐\n│±±│\n└──┘");
  // Each "±" now counts as two cells, hence four "─" above two characters; the border characters
  // themselves still count as one.
  EXPECT_EQ(wide.Render("±±"), "┌────┐\n│±±│\n└────┘");
}

}  // namespace
}  // namespace zumira::term
