/*
 * Draws tables and compares them with expected boxes, then fits tables to a given width and reads
 * the drawings back. Header, rows and column limits go into a Table, and Render turns them into
 * one string. For the fitted tables, SplitLinesOf cuts that string into lines, Units gives the
 * cell where each piece starts, and NoSpace removes the effects of padding and wrapping so that
 * the text can be compared with the input. Reading back works only if the measuring uses the same
 * width rule as the table, which is why WidthOptions{true} appears on both sides.
 */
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
  // The missing third cell is drawn as blanks, as wide as the price column, so the right border
  // stays in line.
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
  // Minimum and maximum are both 6, so the one-letter cells are padded to 6 cells; with a space on
  // each side the border has 8 dashes.
  t.SetColumnWidth(0, 6, 6);
  // The limit counts text without its padding: twelve letters at 5 cells make lines of 5, 5 and 2.
  t.SetColumnWidth(1, 0, 5);
  t.AddRow({"a", "abcdefghijkl"});
  t.AddRow({"b", "中文字符"});               // a wide character that does not fit moves down
  t.AddRow({"c", "\x1b[31mabcdef\x1b[0m"});  // escapes stay whole and take no room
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

// ※ takes one cell or two depending on the option. 名称 fixes the column at 4 cells, so ※1 gets two
// cells of fill when it counts as 2 and one when it counts as 3. The ─ in the other column stays
// one cell wide under both rules.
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
  // The \r\n counts as one line break and leaves no \r in the drawing. The neighbouring cell is
  // padded with a blank line to the same height.
  t.AddRow({"a\r\nbb", "x"});
  // A row of empty cells still takes one line.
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
  // 中 needs two cells but the column allows one. It gets a line to itself and pushes the border
  // one cell to the right, instead of being dropped.
  t.SetColumnWidth(0, 0, 1);
  // Where the limits contradict each other the minimum of 4 is used, so b is followed by three
  // cells of fill.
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
  // The whole drawing is about 112,600 bytes, well below this limit, and must then be the same as
  // what Render gives.
  auto full = t.RenderWithin(200'000);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, t.Render());
  EXPECT_LE(full->size(), 200'000u);

  EXPECT_EQ(Table().Render(), "");
  // A row without cells adds no column, so not even a border is drawn.
  Table empty_rows;
  empty_rows.AddRow({});
  EXPECT_EQ(empty_rows.Render(), "");
}

// ---- tables fitted to a width

// A drawing read back: whether it is a box, its lines, and per column the text of its cells (for
// records, per record), white space removed so that wrapping does not matter.
std::string NoSpace(std::string_view s) {
  std::string out;
  // Going byte by byte cannot split a character, since the bytes of a multi-byte UTF-8 character
  // never equal an ASCII space, tab or newline.
  for (char c : s) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

// A string with n newlines gives n + 1 lines. Even an empty string gives one empty line, so
// callers may use front() without a check.
std::vector<std::string> SplitLinesOf(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    lines.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

// The units of a line with the cell each starts at.
std::vector<std::pair<int, std::string>> Units(std::string_view line) {
  std::vector<std::pair<int, std::string>> units;
  int at = 0;
  for (size_t i = 0; i < line.size();) {
    TextUnit u = NextUnit(line, i, WidthOptions{true});
    units.push_back({at, std::string(line.substr(i, u.len))});
    // Positions are counted in cells while i counts bytes: after 中 the position moves by 2 and i
    // by 3.
    at += u.width;
    i += u.len;
  }
  return units;
}

// Each row needs exactly as many cells as the header, because the checks index rows by header
// column and headers by row cell.
struct FitCase {
  std::string name;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

std::vector<FitCase> FitCases() {
  return {
      {"stores (CJK, numbers, codes)",
       {"门店", "地址", "营业时间", "距离", "deptId", "lat", "lng"},
       {{"岚栖咖啡（国贸旗舰店）", "北京市朝阳区建国门外大街1号国贸商城北区B1层", "07:00-21:00", "350m", "363457",
         "39.908722", "116.459981"},
        {"岚栖咖啡（三里屯太古里）", "北京市朝阳区三里屯路19号院太古里南区S8-30", "08:00-22:00", "2.1km", "363458",
         "39.933419", "116.454411"},
        {"岚栖咖啡（望京SOHO）", "", "07:30-20:30", "6.8km", "363459", "39.996794", "116.480964"}}},
      {"latin text",
       {"name", "description", "sku"},
       {{"Oat Latte", "Double espresso with steamed oat milk and a light layer of foam on top", "SKU-1001"},
        {"Cold Brew", "Steeped for eighteen hours, served over ice with an optional splash of cream", "SKU-1002"}}},
      {"mixed, a long token and empty cells",
       {"商品", "说明", "链接", "价格"},
       {{"燕麦拿铁 Oat Latte", "双份 espresso 与燕麦奶，顶部一层绵密奶泡，少糖 less sugar", "", "¥28.00"},
        {"", "", "https://pay.example.invalid/order/202612160001?token=abcdefghijklmnopqrstuvwxyz0123456789", "¥0.01"},
        {"美式", "", "", ""}}},
      {"runs of spaces and tabs",
       {"备注", "\t说明"},
       {{"        leading spaces", "x                                   y"},
        {"\t\t中文\t字符", "tabs\tbetween\twords\tand 中文 between"}}},
      {"numbers only",
       {"orderId", "amount", "count"},
       {{"2026121600012345678", "128.50", "3"}, {"2026121600012345679", "7", "12"}}},
  };
}

// At every width: every line within it; a box has whole borders (every line as wide as the top
// border, a column line wherever the top border has a joint) and its columns read back, in order,
// the cells' text; records read back label and value of every cell.
TEST(TableFit, LinesWithinWidthBordersWholeTextKept) {
  for (const auto& c : FitCases()) {
    for (int width : {120, 80, 60, 40, 24}) {
      SCOPED_TRACE(c.name + " at " + std::to_string(width));
      Table t(RoundedTableStyle(), WidthOptions{true});
      t.SetHeader(c.header);
      for (const auto& row : c.rows) t.AddRow(row);
      t.FitTo(width);
      std::vector<std::string> lines = SplitLinesOf(t.Render());
      for (const auto& line : lines) EXPECT_LE(StringWidth(line, WidthOptions{true}), width) << line;

      // The drawing itself shows which layout was chosen, so the test does not fix the width at
      // which a table turns into records.
      if (lines.front().starts_with("╭")) {
        // Cells of the top border that hold a corner or joint: ╭────┬───╮ gives 0, 5 and 9, one
        // more than there are columns.
        std::vector<int> joints;
        for (const auto& [at, unit] : Units(lines.front())) {
          if (unit != "─") joints.push_back(at);
        }
        std::vector<std::string> columns(c.header.size());
        // Stays false up to the rule under the header, because the expected text is built from the
        // rows alone.
        bool body = false;
        for (const auto& line : lines) {
          EXPECT_EQ(StringWidth(line, WidthOptions{true}), joints.back() + 1) << line;
          auto units = Units(line);
          size_t j = 0;
          for (const auto& [at, unit] : units) {
            if (j < joints.size() && at == joints[j]) {
              EXPECT_NE(std::string("│├┼┤╭┬╮╰┴╯").find(unit), std::string::npos) << line;
              ++j;
            } else if (body && !line.starts_with("╰") && j >= 1 && j <= columns.size()) {
              // After j joints the text belongs to column j - 1. Border pieces took the branch
              // above, so only cell text and padding are collected.
              columns[j - 1] += unit;
            }
          }
          // A wide character lying across a border cell would make the position skip that joint,
          // and j would stop short of the full number.
          EXPECT_EQ(j, joints.size()) << line;
          // Set after the line has been read, so that the dashes of the rule itself are not added
          // to the columns.
          if (line.starts_with("├")) body = true;
        }
        for (size_t col = 0; col < columns.size(); ++col) {
          std::string want;
          for (const auto& row : c.rows) want += NoSpace(row[col]);
          EXPECT_EQ(NoSpace(columns[col]), want) << "column " << col;
        }
      } else {
        std::string all, want;
        // Separator lines made of ─ alone are left out, since they belong to no cell.
        for (const auto& line : lines) {
          if (line.find_first_not_of("─") != std::string::npos || line.empty()) all += line;
        }
        for (const auto& row : c.rows) {
          // Label and value are joined by the full-width colon that the record layout prints, also
          // where the value is empty.
          for (size_t col = 0; col < row.size(); ++col) want += c.header[col] + "：" + row[col];
        }
        EXPECT_EQ(NoSpace(all), NoSpace(want));
      }
    }
  }
}

TEST(TableFit, NaturalWidthsWhenTheyFit) {
  for (const auto& c : FitCases()) {
    Table natural(RoundedTableStyle(), WidthOptions{true});
    natural.SetHeader(c.header);
    for (const auto& row : c.rows) natural.AddRow(row);
    // Taken before FitTo, as the reference. Fitting to exactly the widest line must change
    // nothing, which tests the limit itself and not just a roomier width.
    std::string drawn = natural.Render();
    int widest = 0;
    for (const auto& line : SplitLinesOf(drawn)) widest = std::max(widest, StringWidth(line, WidthOptions{true}));
    natural.FitTo(widest);
    EXPECT_EQ(natural.Render(), drawn) << c.name;
  }
}

// Text columns give way before columns of single words; Latin text breaks between words and CJK
// between characters; a word wider than its column is cut.
TEST(TableFit, TextGivesWayFirstAndWrapsBetweenWords) {
  Table t(RoundedTableStyle(), WidthOptions{true});
  t.SetHeader({"name", "note", "deptId", "price"});
  t.AddRow({"Oat Latte", "steamed oat milk 燕麦奶拿铁", "363457", "¥28.00"});
  t.AddRow({"x", "Supercalifragilistic", "1", "2"});
  // Borders and padding of four columns take 13 cells, which leaves 31. The name, deptId and price
  // columns keep 9, 6 and 6, so note gets 10. "steamed oat" would need 11 and breaks after the
  // first word; the 20-letter word is cut into two halves of 10.
  t.FitTo(44);
  EXPECT_EQ(t.Render(), Lines({
                            "╭───────────┬────────────┬────────┬────────╮",
                            "│ name      │ note       │ deptId │ price  │",
                            "├───────────┼────────────┼────────┼────────┤",
                            "│ Oat Latte │ steamed    │ 363457 │ ¥28.00 │",
                            "│           │ oat milk   │        │        │",
                            "│           │ 燕麦奶拿铁 │        │        │",
                            "│ x         │ Supercalif │ 1      │ 2      │",
                            "│           │ ragilistic │        │        │",
                            "╰───────────┴────────────┴────────┴────────╯",
                        }));
}

TEST(TableFit, RecordsWhenTheMinimumsDoNotFit) {
  Table t(RoundedTableStyle(), WidthOptions{true});
  t.SetHeader({"门店", "地址", "deptId"});
  t.AddRow({"国贸店", "建国门外大街1号 国贸商城北区", "363457"});
  t.AddRow({"望京店", "", "363459"});
  // The longest label, deptId：, takes 8 cells and the shorter ones are padded to match, which
  // leaves 14 for the value. 建国门外大街1 fills 13, so the two-cell 号 moves down, and continued lines
  // are indented by 8.
  t.FitTo(22);
  EXPECT_EQ(t.Render(), Lines({
                            "门店：  国贸店",
                            "地址：  建国门外大街1",
                            "        号 国贸商城北",
                            "        区",
                            "deptId：363457",
                            "──────────────────────",
                            "门店：  望京店",
                            "地址：",
                            "deptId：363459",
                        }));
}

TEST(TableFit, TabsBecomeSpacesInsideCells) {
  Table t;
  // A tab fills up to the next multiple of 8 cells, counted from the start of its own line in the
  // cell: seven spaces after a, six after 中 or yy. All three lines end up 9 cells wide.
  t.AddRow({"a\tb", "中\tx\nyy\tz"});
  EXPECT_EQ(t.Render(), Lines({
                            "╭───────────┬───────────╮",
                            "│ a       b │ 中      x │",
                            "│           │ yy      z │",
                            "╰───────────┴───────────╯",
                        }));
}

}  // namespace
}  // namespace zumira::term
