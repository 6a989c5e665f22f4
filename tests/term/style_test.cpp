/*
 * Compares the escape sequences a style writes with exact strings, and checks that styles behave
 * as values. Builder calls are chained to make a style, and Render wraps the text with it. The
 * colour switch is set through a free function, not through a style, so the last test has to put
 * it back.
 */
#include <gtest/gtest.h>

#include "term/style.h"

namespace zumira::term {
namespace {

// Attributes come before foreground, and foreground before background, joined in one sequence:
// #2A45E0 in bold gives 1;38;2;42;69;224.
TEST(Style, RendersSGRAroundEachLine) {
  struct Case {
    const char* name;
    Style style;
    std::string text;
    std::string want;
  } cases[] = {
      {"plain keeps text", Style{}, "a\nb", "a\nb"},
      {"foreground bold", Style{}.Fg("#2A45E0").Bold(), "【扫码支付】", "\x1b[1;38;2;42;69;224m【扫码支付】\x1b[0m"},
      {"foreground and background", Style{}.Fg("#000000").Bg("#FFFFFF"), "▀▄",
       "\x1b[38;2;0;0;0;48;2;255;255;255m▀▄\x1b[0m"},
      {"italic underline short hex", Style{}.Italic().Underline().Fg("f80"), "x", "\x1b[3;4;38;2;255;136;0mx\x1b[0m"},
      {"background only", Style{}.Bg("#7e899b"), "y", "\x1b[48;2;126;137;155my\x1b[0m"},
      {"each line, empty lines left alone", Style{}.Bold(), "a\n\nb", "\x1b[1ma\x1b[0m\n\n\x1b[1mb\x1b[0m"},
      {"bad colour is ignored", Style{}.Fg("#12345G").Bg("blue"), "z", "z"},
      {"switched off again", Style{}.Bold().Bold(false), "z", "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.Render(c.text), c.want) << c.name;
}

TEST(Style, IsAPlainValue) {
  Style base = Style{}.Fg("#959da9");
  Style bold = base.Bold();
  EXPECT_FALSE(base.bold);
  EXPECT_TRUE(bold.bold);
  ASSERT_TRUE(bold.fg.has_value());
  EXPECT_EQ(*bold.fg, (Color{0x95, 0x9d, 0xa9}));
  EXPECT_EQ(base, Style{}.Fg(Color{0x95, 0x9d, 0xa9}));
  // In the short form each digit is doubled, so a becomes aa. Four digits are no colour.
  EXPECT_EQ(ParseHexColor("#abc"), (Color{0xaa, 0xbb, 0xcc}));
  EXPECT_EQ(ParseHexColor("#abcd"), std::nullopt);
}

TEST(Style, WithoutColoursOnlyTheAttributesRemain) {
  SetColorsEnabled(false);
  EXPECT_EQ(Style{}.Fg("#2A45E0").Bold().Render("【扫码支付】"), "\x1b[1m【扫码支付】\x1b[0m");
  // With no attribute left, neither an opening sequence nor a reset is written.
  EXPECT_EQ(Style{}.Fg("#000000").Bg("#FFFFFF").Render("▀▄"), "▀▄");
  EXPECT_EQ(Style{}.Bg("#7e899b").Sequence(), "");
  SetColorsEnabled(true);
  EXPECT_EQ(Style{}.Bg("#7e899b").Sequence(), "\x1b[48;2;126;137;155m");
}

}  // namespace
}  // namespace zumira::term
