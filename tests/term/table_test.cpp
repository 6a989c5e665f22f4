#include <gtest/gtest.h>

#include "term/table.h"
#include "testing/support.h"

namespace zumira::term {
namespace {

using testing::Lines;

TEST(Table, HeaderRuleOnlyAndShortRowsFilled) {
  Table t;
  t.SetHeader({"id", "name", "price"});
  t.AddRow({"1", "拿铁", "28"});
  t.AddRow({"2", "美式"});
  EXPECT_EQ(t.Columns(), 3u);
  EXPECT_EQ(t.Render(), Lines({
                            "╭────┬──────┬───────╮",
                            "│ id │ name │ price │",
                            "├────┼──────┼───────┤",
                            "│ 1  │ 拿铁 │ 28    │",
                            "│ 2  │ 美式 │       │",
                            "╰────┴──────┴───────╯",
                        }));
}

TEST(Table, WrapsAtExactlyTheMaximumWidth) {
  Table t;
  t.SetHeader({"k", "v"});
  t.SetColumnWidth(0, 6, 6);
  t.SetColumnWidth(1, 0, 5);
  t.AddRow({"a", "abcdefghijkl"});
  t.AddRow({"b", "中文字符"});                    // a wide character that does not fit moves down
  t.AddRow({"c", "\x1b[31mabcdef\x1b[0m"});       // escapes stay whole and take no room
  EXPECT_EQ(t.Render(), Lines({
                            "╭────────┬───────╮",
                            "│ k      │ v     │",
                            "├────────┼───────┤",
                            "│ a      │ abcde │",
                            "│        │ fghij │",
                            "│        │ kl    │",
                            "│ b      │ 中文  │",
                            "│        │ 字符  │",
                            "│ c      │ \x1b[31mabcde │",
                            "│        │ f\x1b[0m     │",
                            "╰────────┴───────╯",
                        }));
}

TEST(Table, AmbiguousWidthRule) {
  auto render = [](std::optional<WidthOptions> opts) {
    Table t;
    if (opts) t.SetWidthOptions(*opts);
    t.SetHeader({"名称", "x"});
    t.AddRow({"※1", "─"});
    return t.Render();
  };
  std::string narrow = Lines({
      "╭──────┬───╮",
      "│ 名称 │ x │",
      "├──────┼───┤",
      "│ ※1   │ ─ │",
      "╰──────┴───╯",
  });
  std::string wide = Lines({
      "╭──────┬───╮",
      "│ 名称 │ x │",
      "├──────┼───┤",
      "│ ※1  │ ─ │",
      "╰──────┴───╯",
  });
  EXPECT_EQ(render(WidthOptions{false}), narrow);
  EXPECT_EQ(render(WidthOptions{true}), wide);

  // Without a rule of its own a table counts them as one cell; the rule may come with the style.
  EXPECT_EQ(render(std::nullopt), narrow);
  Table t(RoundedTableStyle(), WidthOptions{true});
  t.SetHeader({"名称", "x"});
  t.AddRow({"※1", "─"});
  EXPECT_EQ(t.Render(), wide);
}

TEST(Table, MultiLineCellsWithoutHeader) {
  Table t;
  t.AddRow({"a\r\nbb", "x"});
  t.AddRow({"", ""});
  EXPECT_EQ(t.Render(), Lines({
                            "╭────┬───╮",
                            "│ a  │ x │",
                            "│ bb │   │",
                            "│    │   │",
                            "╰────┴───╯",
                        }));
}

TEST(Table, MinimumWinsAndOverwideCharacterStandsAlone) {
  Table t;
  t.SetColumnWidth(0, 0, 1);
  t.SetColumnWidth(1, 4, 2);
  t.AddRow({"中a", "b"});
  EXPECT_EQ(t.Render(), Lines({
                            "╭───┬──────╮",
                            "│ 中 │ b    │",
                            "│ a │      │",
                            "╰───┴──────╯",
                        }));
}

TEST(Table, RenderWithinRefusesOversizedDrawings) {
  Table t;
  t.SetHeader({"a", "b"});
  std::string wide(1000, 'w');
  t.AddRow({wide, "1"});
  for (int i = 0; i < 100; ++i) t.AddRow({"x", "y"});
  EXPECT_EQ(t.RenderWithin(50'000), std::nullopt);  // 102 lines of over 1000 cells
  auto full = t.RenderWithin(200'000);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, t.Render());
  EXPECT_LE(full->size(), 200'000u);

  EXPECT_EQ(Table().Render(), "");
  Table empty_rows;
  empty_rows.AddRow({});
  EXPECT_EQ(empty_rows.Render(), "");
}

}  // namespace
}  // namespace zumira::term
