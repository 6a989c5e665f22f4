/*
 * Pins down how text is measured in terminal cells and how it is cut without breaking what the
 * screen draws as one unit. The tests build on each other: widths of strings and single code
 * points come first, then the recognition of escape sequences, then stepping through a string by
 * escape or grapheme cluster, and last wrapping and truncating. Most are tables of inputs with
 * wanted results, checked in one loop that names the failing case. Lengths and offsets are in
 * bytes, while widths are in cells, and the two differ for nearly all text outside ASCII.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "term/width.h"
#include "term/wrap.h"

namespace zumira::term {
namespace {

TEST(StringWidth, CountsTerminalCells) {
  // Some literals are split right after \x1b because a hex escape takes in all hex digits that
  // follow: "\x1b7a" in one piece would not be ESC, 7, a.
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
      {"two-byte escapes",
       "\x1b"
       "7a\x1b"
       "8",
       1, 1},
      {"cut-off csi counts as text", "\x1b[31", 3, 3},
  };
  for (const auto& c : cases) {
    // The default options count ambiguous characters as one cell. An invalid byte measures 1 or 2
    // cells, the same as U+FFFD in the table below. For a cut-off sequence the ESC itself adds
    // nothing, so "\x1b[31" gives 3 for "[31".
    EXPECT_EQ(StringWidth(c.text), c.narrow) << c.name;
    EXPECT_EQ(StringWidth(c.text, {.ambiguous_wide = true}), c.wide) << c.name;
  }
}

// Cell counts recorded from the program's width rules before the Unicode library changed; a
// change of library or Unicode version must leave them as they are.
TEST(StringWidth, RecordedTableOfCharacters) {
  // Widths are summed over the code points and not taken from the single picture a font may draw:
  // the family is three emoji of 2 cells, so 6, and a thumb with a skin tone is 2 + 2 = 4. The
  // presentation selector widens a narrow emoji from 1 to 2 but leaves a character that is no
  // emoji, such as U+2605, unchanged.
  struct Case {
    const char* name;
    std::string text;
    int narrow;
    int wide;
  } cases[] = {
      {"CJK ideographs", "\u4E2D\u6587\u3007", 6, 6},
      {"CJK extension B", "\U00020000", 2, 2},
      {"hangul syllable", "\uD55C", 2, 2},
      {"hangul conjoining jamo", "\u1100\u1161\u11A8", 4, 4},
      {"kana and CJK punctuation", "\u3042\u30A2\u3001\u300C", 8, 8},
      {"fullwidth forms", "\uFF21\uFF11\uFFE5\uFF01", 8, 8},
      {"ideographic space", "\u3000", 2, 2},
      {"halfwidth forms", "\uFF71\uFFE8", 2, 2},
      {"ambiguous punctuation", "\u00B7\u2014\u2026\u201C\u201D", 5, 10},
      {"ambiguous symbols", "\u00D7\u00B0\u2460\u03B1\u03A9\u2605\u2192", 7, 14},
      {"ambiguous cyrillic", "\u0416", 1, 2},
      {"private use is ambiguous", "\uE000", 1, 2},
      {"box drawing and blocks", "\u2500\u259F", 2, 2},
      {"geometric shapes after the blocks", "\u25A0\u25CB", 2, 4},
      {"accented latin and greek (ambiguous)", "\u00E9\u0101\u0394", 3, 6},
      {"wide emoji", "\U0001F600\u2615\U0001F44D", 6, 6},
      {"narrow emoji", "\u2764\u263A\u00A9", 3, 3},
      {"narrow emoji with the selector", "\u2764\uFE0F\u263A\uFE0F\u00A9\uFE0F", 6, 6},
      {"wide emoji with the selector", "\u2615\uFE0F", 2, 2},
      {"ambiguous emoji with the selector", "\u2660\uFE0F", 2, 2},
      {"not an emoji, with the selector", "\u2605\uFE0F", 1, 2},
      {"text selector", "\u2615\uFE0E", 2, 2},
      {"keycaps",
       "#\uFE0F\u20E3"
       "1\u20E3",
       3, 3},
      {"family (ZWJ sequence)", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 6, 6},
      {"rainbow flag (ZWJ sequence)", "\U0001F3F3\uFE0F\u200D\U0001F308", 4, 4},
      {"skin tone", "\U0001F44D\U0001F3FD", 4, 4},
      {"regional indicator flags", "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5", 4, 4},
      {"tag sequence flag", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", 2, 2},
      {"combining marks", "e\u0301a\u0308\u0300", 2, 2},
      {"combining mark alone", "\u0301", 0, 0},
      {"enclosing circle", "a\u20DD", 1, 1},
      {"thai with vowel marks", "\u0E01\u0E34\u0E48", 1, 1},
      {"devanagari with a spacing mark", "\u0915\u093F", 2, 2},
      {"format characters", "\u00AD\u200B\u200C\u200D\u200E\u2060\uFEFF", 0, 0},
      {"line and paragraph separators", "\u2028\u2029", 0, 0},
      {"C0 and C1 controls", "\x01\x1f\x7f\u0080\u009f", 0, 0},
      {"replacement character", "\uFFFD", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringWidth(c.text), c.narrow) << c.name;
    EXPECT_EQ(StringWidth(c.text, {.ambiguous_wide = true}), c.wide) << c.name;
  }
}

// Box drawing and block characters, U+2500 to U+259F, stay one cell even when ambiguous characters
// are wide. Testing both ends and the neighbour on each side catches a range that is off by one.
TEST(RuneWidth, EdgesOfTheAmbiguousException) {
  WidthOptions wide{.ambiguous_wide = true};
  EXPECT_EQ(RuneWidth(U'\u2500', wide), 1);
  EXPECT_EQ(RuneWidth(U'\u259F', wide), 1);
  EXPECT_EQ(RuneWidth(U'\u24FF', wide), 2);  // ambiguous, just below the range
  EXPECT_EQ(RuneWidth(U'\u25A0', wide), 2);  // black square, ambiguous, just above
  EXPECT_EQ(RuneWidth(U'\u25A0'), 1);
  // The null character takes no cell, like the other controls.
  EXPECT_EQ(RuneWidth(0), 0);
}

// The result is the byte length of the whole sequence that starts at the given offset, or 0 if
// there is no complete one. VtScreen in vt_screen.h depends on that 0 to wait for more bytes. An
// OSC string ends with BEL or with ESC and a backslash; ESC followed by another character does not
// end it.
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
      {"\x1b[12", 0, 0},             // cut off
      {"\x1b[1\xe4\xb8\xad", 0, 0},  // broken by a byte that cannot be in it
      {"\x1b]0;never ends", 0, 0},
      {"\x1b]0;t\x1bx", 0, 0},
  };
  // PrintToString shows the control bytes in escaped form, so a failure message does not send raw
  // sequences to the terminal.
  for (const auto& c : cases) EXPECT_EQ(EscapeLength(c.text, c.at), c.want) << testing::PrintToString(c.text);
}

TEST(StripEscapes, KeepsTextAndBrokenSequences) {
  // The hyperlink's two sequences go but its text stays, and the unfinished "\x1b[3" at the end is
  // kept byte for byte.
  EXPECT_EQ(StripEscapes("\x1b[1m粗\x1b[0m \x1b]8;;u\x07链\x1b]8;;\x07 \x1b[3"), "粗 链 \x1b[3");
}

TEST(NextUnit, StepsOverEscapesAndCodePoints) {
  std::string s = "\x1b[31m中a";
  TextUnit u = NextUnit(s, 0);
  EXPECT_TRUE(u.escape);
  EXPECT_EQ(u.len, 5u);
  // Offset 5 is the first byte after "\x1b[31m". The character there has three bytes in UTF-8 but
  // takes two cells.
  u = NextUnit(s, 5);
  EXPECT_FALSE(u.escape);
  EXPECT_EQ(u.len, 3u);
  EXPECT_EQ(u.width, 2);
}

TEST(NextUnit, TakesAWholeGraphemeCluster) {
  struct Case {
    const char* name;
    std::string text;  // one cluster, then "x"
    int width;
  } cases[] = {
      {"letter with combining accents", "e\u0301\u0323", 1},
      {"family (ZWJ sequence)", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},
      {"flag", "\U0001F1E8\U0001F1F3", 2},
      {"emoji with the selector", "\u2764\uFE0F", 2},
      {"keycap", "1\uFE0F\u20E3", 2},
      {"skin tone", "\U0001F44D\U0001F3FD", 4},
      {"hangul jamo", "\u1100\u1161\u11A8", 4},
      {"carriage return and line feed", "\r\n", 0},
  };
  for (const auto& c : cases) {
    // The added "x" shows that the unit stops at the end of its cluster and does not run on to the
    // end of the string.
    std::string s = c.text + "x";
    TextUnit u = NextUnit(s, 0);
    EXPECT_EQ(u.len, c.text.size()) << c.name;
    EXPECT_EQ(u.width, c.width) << c.name;
    EXPECT_FALSE(u.escape) << c.name;
  }
  // Two flags are two clusters; an invalid byte and an escape end a cluster.
  EXPECT_EQ(NextUnit("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5", 0).len, 8u);
  // The stray byte ends the unit after "e", so the accent behind it cannot join the letter.
  EXPECT_EQ(NextUnit("e\xff\u0301", 0).len, 1u);
  // An invalid byte is a unit of its own, one byte long, and takes no accent.
  EXPECT_EQ(NextUnit("\xff\u0301", 0).len, 1u);
  // An escape between a letter and its accent separates them as well.
  EXPECT_EQ(NextUnit("e\x1b[0m\u0301", 0).len, 1u);
}

TEST(Wrap, NeverSplitsAGraphemeCluster) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string flag = "\U0001F1E8\U0001F1F3";
  const std::string accented = "e\u0301";
  // A line of clusters cut at every width: each line holds whole clusters only.
  const std::string text = accented + flag + family + accented + flag;
  // The clusters take 1 + 2 + 6 + 1 + 2 = 12 cells, so the widths run from too narrow for a flag
  // or the family up to the whole text on one line.
  for (int width = 1; width <= 12; ++width) {
    std::string wrapped = Wrap(text, width);
    // Taking out the line breaks must give back the text, so a cluster wider than the line is kept
    // whole. Below width 6 the family's line is therefore wider than asked.
    EXPECT_EQ(base::ReplaceAll(wrapped, "\n", ""), text) << width;
    for (std::string_view line : SplitLines(wrapped)) {
      // A line that began with an accent, a joiner or the second half of a flag would show a cut
      // inside a cluster. As no text is lost, checking the starts of the lines is enough.
      EXPECT_TRUE(line.empty() || line.starts_with("e") || line.starts_with("\U0001F1E8") ||
                  line.starts_with("\U0001F468"))
          << width << ": " << line;
    }
    std::string cut = Truncate(text, width);
    EXPECT_TRUE(text.starts_with(cut)) << width;
    // Unlike wrapping, truncating must keep to the width, so it drops a cluster that does not fit.
    EXPECT_LE(StringWidth(cut), width);
  }
  // The family needs 6 cells: at width 5 it goes entirely and nothing after it is taken instead,
  // at width 6 it stays and the "x" goes.
  EXPECT_EQ(Truncate(family + "x", 5), "");
  EXPECT_EQ(Truncate(family + "x", 6), family);
  // The accent adds no width, so it stays with its letter even when that letter has filled the
  // line.
  EXPECT_EQ(Truncate(accented + "x", 1), accented);
}

}  // namespace
}  // namespace zumira::term
