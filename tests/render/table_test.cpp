// Tables drawn from JSON arrays and Markdown pipe tables.
#include <gtest/gtest.h>

#include <chrono>

#include "latte_table.h"
#include "render/internal.h"
#include "render/render.h"
#include "term/wrap.h"
#include "testing/support.h"

namespace zumira::render {
namespace {

using testing::Lines;

TEST(RenderTables, LongSecondColumnWrapsAtWidth80) {
  // 150 digits, which at 65 cells a line wrap to 65, 65 and 20.
  std::string desc =
      "0123456789012345678901234567890123456789012345678901234567890123456789"
      "01234567890123456789012345678901234567890123456789012345678901234567890123456789";
  // Three kinds of second cell in one table: unbroken digits, Chinese text without spaces and a
  // single character. The lines around the array must stay where they are, outside the table.
  std::string reply = "推荐如下：\n[{\"name\":\"拿铁\",\"desc\":\"" + desc +
                      "\"},{\"name\":\"美式\",\"desc\":"
                      "\"清爽的美式咖啡选用云南小粒咖啡豆中度烘焙入口顺滑回甘明显适合搭配早餐一起享用\"},"
                      "{\"name\":\"摩卡\",\"desc\":\"短\"}]\n请选择";
  // First column: widest first cell (4) + 2, at least 8. Second: at most 80 - 8 - 7 = 65; the
  // Chinese line stops at 64 cells because the next character would need two.
  EXPECT_EQ(formatDisplayContent(reply, 80),
            Lines({
                "推荐如下：",
                "╭──────────┬───────────────────────────────────────────────────────────────────╮",
                "│ name     │ desc                                                              │",
                "├──────────┼───────────────────────────────────────────────────────────────────┤",
                "│ 拿铁     │ 01234567890123456789012345678901234567890123456789012345678901234 │",
                "│          │ 56789012345678901234567890123456789012345678901234567890123456789 │",
                "│          │ 01234567890123456789                                              │",
                "│ 美式     │ 清爽的美式咖啡选用云南小粒咖啡豆中度烘焙入口顺滑回甘明显适合搭配  │",
                "│          │ 早餐一起享用                                                      │",
                "│ 摩卡     │ 短                                                                │",
                "╰──────────┴───────────────────────────────────────────────────────────────────╯",
                "请选择",
            }));
}

TEST(RenderTables, ObjectColumnsNumbersAndAmbiguousWidth) {
  // Preferred keys first (id, name, price), then the rest by byte order; "※" and "±" are of
  // ambiguous width and take two cells.
  std::string reply =
      R"([{"note":"±5元","price":28.0,"name":"岚栖咖啡※国贸店","id":1},{"id":2,"name":"美式","price":2.50,"zeta":null}])";
  // The name column is 16 cells wide: seven characters of two cells plus two for "※". Where a font
  // draws "※" narrow the row looks one cell short, so the expected text must not be padded to look
  // even. Numbers lose trailing zeros (28.0 is 28, 2.50 is 2.5), and both a null and a missing key
  // leave a blank cell.
  EXPECT_EQ(formatDisplayContent(reply, 120), Lines({
                                                  "╭────┬──────────────────┬───────┬───────┬──────╮",
                                                  "│ id │ name             │ price │ note  │ zeta │",
                                                  "├────┼──────────────────┼───────┼───────┼──────┤",
                                                  "│ 1  │ 岚栖咖啡※国贸店 │ 28    │ ±5元 │      │",
                                                  "│ 2  │ 美式             │ 2.5   │       │      │",
                                                  "╰────┴──────────────────┴───────┴───────┴──────╯",
                                              }));
}

TEST(RenderTables, TwoColumnLayoutDependsOnWidth) {
  std::string reply(kLatteRows);
  // Width 0 means no limit, so the minimum widths seen at 80 do not apply and the columns shrink
  // to their content, 2 and 4 cells.
  struct Case {
    int width;
    std::string want;
  } cases[] = {
      {80, kLatteTable},           // 8 and at least 12
      {0, Lines({"╭────┬──────╮",  // no width: natural widths
                 "│ id │ name │", "├────┼──────┤", "│ 1  │ 拿铁 │", "╰────┴──────╯"})},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(reply, c.width), c.want) << c.width;

  // At natural widths a wide first column leaves the second its minimum of 12, even past the
  // width; fitted, both columns give way.
  std::string stores = "| 岚栖咖啡国贸商城店 | 营业中 |\n| 岚栖咖啡三里屯太古里店 | 今日休息，明天早上八点恢复营业 |";
  // Fitted, the columns hold 17 and 16 cells, and with 7 for borders and padding that is exactly
  // 40. The odd cell in the first column stays empty because a Chinese character needs two. The
  // first row becomes the header although no separator row follows it.
  EXPECT_EQ(formatDisplayContent(stores, 40), Lines({
                                                  "╭───────────────────┬──────────────────╮",
                                                  "│ 岚栖咖啡国贸商城  │ 营业中           │",
                                                  "│ 店                │                  │",
                                                  "├───────────────────┼──────────────────┤",
                                                  "│ 岚栖咖啡三里屯太  │ 今日休息，明天早 │",
                                                  "│ 古里店            │ 上八点恢复营业   │",
                                                  "╰───────────────────┴──────────────────╯",
                                              }));
  // The longest first cell has 11 characters, 22 cells, plus 2 gives 24. With the second column's
  // minimum of 12 and 7 for borders the table is 43 wide, three past the 40 asked for.
  EXPECT_EQ(formatDisplayContent(stores, DisplayWidth{40, TableFit::kNatural}),
            Lines({
                "╭──────────────────────────┬──────────────╮",
                "│ 岚栖咖啡国贸商城店       │ 营业中       │",
                "├──────────────────────────┼──────────────┤",
                "│ 岚栖咖啡三里屯太古里店   │ 今日休息，明 │",
                "│                          │ 天早上八点恢 │",
                "│                          │ 复营业       │",
                "╰──────────────────────────┴──────────────╯",
            }));
}

TEST(RenderTables, PipeTableCellsAreCleaned) {
  // Bold marks and backticks are stripped and a lone em dash becomes "-". The separator row is
  // consumed, and its alignment colons have no effect: the price column is still drawn to the
  // left.
  std::string reply =
      "菜单：\n| **商品** | 杯型 | 价格 |\n| :--- | :---: | ---: |\n| `拿铁` | 大杯 | ¥28 |\n| 美式 | — | ¥22 |\n以上";
  EXPECT_EQ(formatDisplayContent(reply, 80), Lines({
                                                 "菜单：",
                                                 "╭──────┬──────┬──────╮",
                                                 "│ 商品 │ 杯型 │ 价格 │",
                                                 "├──────┼──────┼──────┤",
                                                 "│ 拿铁 │ 大杯 │ ¥28  │",
                                                 "│ 美式 │ -    │ ¥22  │",
                                                 "╰──────┴──────┴──────╯",
                                                 "以上",
                                             }));
  // A run of separators only goes; a lone row becomes a header-only table.
  EXPECT_EQ(formatDisplayContent("前\n|---|---|\n后", 80), "前\n后");
  // Even without body rows the rule under the header is drawn.
  EXPECT_EQ(formatDisplayContent("| 只有表头 |", 0),
            Lines({"╭──────────╮", "│ 只有表头 │", "├──────────┤", "╰──────────╯"}));
}

TEST(RenderTables, PickupCodeColumnsInPipeTables) {
  // When the pickup column goes, two columns remain and the two-column minimums of 8 and 12 apply,
  // so those tables come out wider than the three-column one. In the key-value case the bold marks
  // around 取餐码 do not keep the row from being recognised.
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"only placeholders: the column goes",
       "| 订单号 | 取餐码 | 状态 |\n|---|---|---|\n| A1 | - | 制作中 |\n| A2 | 生成中 | 待支付 |",
       Lines({"╭──────────┬──────────────╮", "│ 订单号   │ 状态         │", "├──────────┼──────────────┤",
              "│ A1       │ 制作中       │", "│ A2       │ 待支付       │", "╰──────────┴──────────────╯"})},
      {"one real code: the column stays, placeholders emptied",
       "| 订单号 | 取餐码 | 状态 |\n|---|---|---|\n| A1 | 8023 | 制作中 |\n| A2 | 生成中 | 待支付 |",
       Lines({"╭────────┬────────┬────────╮", "│ 订单号 │ 取餐码 │ 状态   │", "├────────┼────────┼────────┤",
              "│ A1     │ 8023   │ 制作中 │", "│ A2     │        │ 待支付 │", "╰────────┴────────┴────────╯"})},
      {"a key-value row with a placeholder code is dropped as a line",
       "| 项目 | 内容 |\n|---|---|\n| 订单号 | A1 |\n| **取餐码** | 生成中 |",
       Lines({"╭──────────┬──────────────╮", "│ 项目     │ 内容         │", "├──────────┼──────────────┤",
              "│ 订单号   │ A1           │", "╰──────────┴──────────────╯"})},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << c.name;
}

TEST(RenderTables, PickupCodesInJsonRows) {
  // Key and value are matched loosely: "TakeMealCode" counts as the same key, and " 生成中 " as a
  // placeholder despite its spaces. Dropping an entry from a row removes the column only if no
  // other row still has it; with 8023 in the first row the column stays and the second row's
  // "pending" turns into a blank cell.
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"placeholder entries are dropped from each row",
       R"([{"orderId":"A1","takeMealCode":"","status":"制作中"},{"orderId":"A2","TakeMealCode":" 生成中 "}])",
       Lines({"╭──────────┬──────────────╮", "│ status   │ orderId      │", "├──────────┼──────────────┤",
              "│ 制作中   │ A1           │", "│          │ A2           │", "╰──────────┴──────────────╯"})},
      {"real codes stay", R"([{"orderId":"A1","takeMealCode":"8023"},{"orderId":"A2","takeMealCode":"pending"}])",
       Lines({"╭───────────┬──────────────╮", "│ orderId   │ takeMealCode │", "├───────────┼──────────────┤",
              "│ A1        │ 8023         │", "│ A2        │              │", "╰───────────┴──────────────╯"})},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << c.name;
}

TEST(RenderTables, FilterPickupCodeColumns) {
  using Rows = std::vector<std::vector<std::string>>;
  // The first row is the header. With no body rows there is nothing to judge a column by, so it
  // stays. A row left without cells is dropped, as {"无"} is, and a row too short to reach the
  // column counts as a placeholder there. In the last case 取餐码 is removed, and the remaining 取餐号
  // keeps its "none" instead of having it emptied.
  struct Case {
    const char* name;
    Rows rows;
    Rows want;
  } cases[] = {
      {"header only is left alone", {{"取餐码"}}, {{"取餐码"}}},
      {"cells beyond the header stay; empty rows go",
       {{"取餐码", "x"}, {"-", "1", "extra"}, {"无"}},
       {{"x"}, {"1", "extra"}}},
      {"a column no body row reaches counts as placeholders", {{"a", "pickupCode"}, {"1"}}, {{"a"}, {"1"}}},
      {"one removed column leaves the other pickup column as it is",
       {{"取餐码", "取餐号"}, {"-", "none"}, {"", "12"}},
       {{"取餐号"}, {"none"}, {"12"}}},
  };
  // The reference is not const because the filter edits the rows in place.
  for (auto& c : cases) {
    filterPickupCodeTableColumns(c.rows);
    EXPECT_EQ(c.rows, c.want) << c.name;
  }
}

TEST(RenderTables, PrimitiveArrayInAFence) {
  // The fence lines vanish along with the array. Plain values get a numbering column that starts
  // at 1, and null keeps its numbered row with an empty value, so the numbers still match
  // positions in the array.
  EXPECT_EQ(formatDisplayContent("```json\n[1, \"二\", true, null, 2.50]\n```", 80),
            Lines({"╭──────────┬──────────────╮", "│ #        │ 值           │", "├──────────┼──────────────┤",
                   "│ 1        │ 1            │", "│ 2        │ 二           │", "│ 3        │ true         │",
                   "│ 4        │              │", "│ 5        │ 2.5          │", "╰──────────┴──────────────╯"}));
}

TEST(RenderTables, ColumnOrder) {
  // The result is dereferenced unchecked, so the text given here must parse as an array of
  // objects.
  auto cols = [](std::string_view json) { return collectColumns(*parseObjectRows(json)); };
  using V = std::vector<std::string>;
  EXPECT_EQ(cols(R"([{"zeta":1,"name":2,"id":3}])"), (V{"id", "name", "zeta"}));
  // Columns are gathered over all rows, not just the first. After the preferred id, 商品 and 价格
  // comes byte order: "A" (0x41) before "b" (0x62), and both before the UTF-8 lead byte of 备注.
  EXPECT_EQ(cols(R"([{"备注":1,"价格":2},{"商品":3,"beta":4,"Alpha":5,"id":6}])"),
            (V{"id", "商品", "价格", "Alpha", "beta", "备注"}));
}

TEST(RenderTables, CellStrings) {
  // Numbers are written out without an exponent or trailing zeros. 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so integers must not pass through one; the neighbouring cases are
  // the ends of the signed and unsigned 64-bit ranges. A null is empty on its own but stays "null"
  // inside an object or array, where keys are sorted.
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {"3.0", "3"},
      {"2.50", "2.5"},
      {"-0.5", "-0.5"},
      {"1e3", "1000"},
      {"1e-7", "0.0000001"},
      {"1e21", "1000000000000000000000"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9007199254740993", "9007199254740993"},  // integers stay exact
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"null", ""},
      {R"(" **粗**`码`—a–b－c ")", "粗码-a-b-c"},
      {R"({"b":1,"a":["x",null]})", R"({"a":["x",null],"b":1})"},
      {R"({"n":[3.0,2.50,{"m":1e2}]})", R"({"n":[3,2.5,{"m":100}]})"},  // nested numbers read alike
  };
  for (const auto& c : cases) {
    auto j = parseJsonBounded(c.json);
    ASSERT_TRUE(j.has_value()) << c.json;
    EXPECT_EQ(cellString(&*j), c.want) << c.json;
  }
  // A null pointer gives the same empty cell as a JSON null.
  EXPECT_EQ(cellString(nullptr), "");
}

TEST(RenderTables, DrawnTablesAreNotProcessedAgain) {
  // A nested list shows as compact JSON in its cell, not as a table inside the table; backticks
  // in a cell do not open a fence.
  std::string reply =
      R"(```json
[{"id":1,"items":[{"name":"拿铁"}],"tag":{"s":"\u0060\u0060\u0060"}}]
```)";
  EXPECT_EQ(formatDisplayContent(reply, 0),
            Lines({"╭────┬───────────────────┬─────────────╮", "│ id │ items             │ tag         │",
                   "├────┼───────────────────┼─────────────┤", "│ 1  │ [{\"name\":\"拿铁\"}] │ {\"s\":\"```\"} │",
                   "╰────┴───────────────────┴─────────────╯"}));
}

TEST(RenderTables, OversizedDrawingLeavesTheText) {
  // 3,000 rows padded out to one 200,000-character cell would be some 600 MB of table.
  std::string reply = "[";
  // Each of these rows ends in a comma; the long row added next closes the array.
  for (int i = 0; i < 3000; ++i) reply += R"({"a":"x","b":"y","c":"z"},)";
  reply += R"({"a":"x","b":"y","c":")" + std::string(200'000, 'w') + "\"}]";
  auto start = std::chrono::steady_clock::now();
  // At width 0 nothing wraps, so the one long cell would set its column's width for all rows. The
  // reply must come back unchanged, not cut short.
  EXPECT_EQ(formatDisplayContent(reply, 0), reply);
  // A generous bound that still fails if the huge table is built first and thrown away afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zumira::render

namespace zumira::render {
namespace {

// A seven-column store list as a model writes it: fitted at 80 columns every line keeps within
// the width with whole borders; for a pipe the same reply keeps its natural widths.
TEST(RenderTables, WideTableFitsTheScreenAndKeepsNaturalWidthsElsewhere) {
  std::string reply =
      "附近门店：\n| 门店 | 地址 | 营业时间 | 距离 | deptId | 纬度 | 经度 |\n|---|---|---|---|---|---|---|\n"
      "| 岚栖咖啡（国贸旗舰店） | 北京市朝阳区建国门外大街1号国贸商城北区B1层 | 07:00-21:00 | 350m | 363457 | "
      "39.908722 | 116.459981 |\n"
      "| 岚栖咖啡（三里屯太古里） | 北京市朝阳区三里屯路19号院太古里南区S8-30 | 08:00-22:00 | 2.1km | 363458 | "
      "39.933419 | 116.454411 |\n";
  term::WidthOptions opts = tableWidths();
  // Measures all lines of the output, the text above the table included, and returns the widest in
  // cells.
  auto widest = [&](const std::string& text) {
    int w = 0;
    for (std::string_view line : term::SplitLines(text)) w = std::max(w, term::StringWidth(line, opts));
    return w;
  };
  // Borders and padding of seven columns cost 3 × 7 + 1 = 22 cells. At 40 that leaves 18 for text,
  // while one whole deptId and one whole longitude already need 16, so the narrowest width is the
  // hardest case.
  for (int width : {80, 60, 40}) {
    std::string fitted = formatDisplayContent(reply, width);
    EXPECT_LE(widest(fitted), width) << fitted;
    EXPECT_NE(fitted.find("363457"), std::string::npos) << fitted;  // numbers stay whole
    EXPECT_NE(fitted.find("116.459981"), std::string::npos) << fitted;
  }
  std::string natural = formatDisplayContent(reply, DisplayWidth{80, TableFit::kNatural});
  // With natural widths the 80 has no influence on this table: the result equals the one for no
  // width at all. That it is wider than 80 shows that the checks above pass because of fitting,
  // not because the reply was narrow to begin with.
  EXPECT_EQ(natural, formatDisplayContent(reply, 0));
  EXPECT_GT(widest(natural), 80);
}

}  // namespace
}  // namespace zumira::render
