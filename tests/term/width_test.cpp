#include <gtest/gtest.h>

#include "term/width.h"

namespace zumira::term {
namespace {

TEST(StringWidth, CountsTerminalCells) {
  struct Case {
    const char* name;
    std::string text;
    int narrow;  // ambiguous characters one cell
    int wide;    // ambiguous characters two cells
  } cases[] = {
      {"ascii", "latte 28", 8, 8},
      {"chinese", "岚栖咖啡", 8, 8},
      {"fullwidth and halfwidth forms", "Ａｱ", 3, 3},
      {"emoji", "☕😀", 4, 4},
      {"combining acute", "e\u0301", 1, 1},
      {"enclosing keycap", "1\u20E3", 1, 1},
      {"zero width space and joiner", "a\u200Bb\u200Dc", 3, 3},
      {"variation selector", "\u2615\uFE0F", 2, 2},
      // An emoji with the presentation selector is drawn in two cells.
      {"text-style emoji with the selector", "\u2764\uFE0F", 2, 2},
      {"the selector inside a word", "a\u2714\uFE0Fb", 4, 4},
      {"ambiguous emoji with the selector", "\u2660\uFE0F\u2660", 3, 4},
      {"keycap with the selector", "1\uFE0F\u20E3", 2, 2},
      {"the selector after a letter changes nothing", "a\uFE0F", 1, 1},
      {"controls", "\t\r\n\x7f\u0085", 0, 0},
      {"ambiguous letters and symbols", "±α※①", 4, 8},
      {"box drawing and blocks stay one", "─│╭█▀░", 6, 6},
      {"invalid byte", "a\xff", 2, 3},
      {"csi colour", "\x1b[1;38;2;42;69;224m拿铁\x1b[0m", 4, 4},
      {"osc hyperlink with BEL", "\x1b]8;;https://example.invalid/\x07link\x1b]8;;\x07", 4, 4},
      {"osc title with ST", "\x1b]0;title\x1b\\ab", 2, 2},
      {"two-byte escapes", "\x1b" "7a\x1b" "8", 1, 1},
      {"cut-off csi counts as text", "\x1b[31", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringWidth(c.text), c.narrow) << c.name;
    EXPECT_EQ(StringWidth(c.text, {.ambiguous_wide = true}), c.wide) << c.name;
  }
}

TEST(RuneWidth, EdgesOfTheAmbiguousException) {
  WidthOptions wide{.ambiguous_wide = true};
  EXPECT_EQ(RuneWidth(U'\u2500', wide), 1);
  EXPECT_EQ(RuneWidth(U'\u259F', wide), 1);
  EXPECT_EQ(RuneWidth(U'\u24FF', wide), 2);  // ambiguous, just below the range
  EXPECT_EQ(RuneWidth(U'\u25A0', wide), 2);  // black square, ambiguous, just above
  EXPECT_EQ(RuneWidth(U'\u25A0'), 1);
  EXPECT_EQ(RuneWidth(0), 0);
}

TEST(EscapeLength, RecognisesWholeSequencesOnly) {
  struct Case {
    std::string text;
    size_t at;
    size_t want;
  } cases[] = {
      {"\x1b[0m", 0, 4},
      {"a\x1b[38;2;1;2;3mb", 1, 13},
      {"\x1b[?25l", 0, 6},
      {"\x1b]8;;u\x07", 0, 7},
      {"\x1b]0;t\x1b\\", 0, 7},
      {"\x1bP1;2q\x1b\\", 0, 8},
      {"\x1bM", 0, 2},
      {"x", 0, 0},
      {"\x1b", 0, 0},
      {"\x1b[", 0, 0},
      {"\x1b[12", 0, 0},           // cut off
      {"\x1b[1\xe4\xb8\xad", 0, 0},  // broken by a byte that cannot be in it
      {"\x1b]0;never ends", 0, 0},
      {"\x1b]0;t\x1bx", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLength(c.text, c.at), c.want) << testing::PrintToString(c.text);
}

TEST(StripEscapes, KeepsTextAndBrokenSequences) {
  EXPECT_EQ(StripEscapes("\x1b[1m粗\x1b[0m \x1b]8;;u\x07链\x1b]8;;\x07 \x1b[3"), "粗 链 \x1b[3");
}

TEST(NextUnit, StepsOverEscapesAndCodePoints) {
  std::string s = "\x1b[31m中a";
  TextUnit u = NextUnit(s, 0);
  EXPECT_TRUE(u.escape);
  EXPECT_EQ(u.len, 5u);
  u = NextUnit(s, 5);
  EXPECT_FALSE(u.escape);
  EXPECT_EQ(u.len, 3u);
  EXPECT_EQ(u.width, 2);
}

}  // namespace
}  // namespace zumira::term
