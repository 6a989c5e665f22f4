// Markdown in replies: styles on a screen, markers kept where they are not Markdown, and text for a
// pipe or a file unchanged.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "render/internal.h"
#include "render/markdown.h"
#include "render/render.h"
#include "term/style.h"
#include "testing/support.h"

namespace zumira::render {
namespace {

// Colours off, so that the expected texts hold only the attributes (bold 1, italic 3, underline 4).
class Markdown : public ::testing::Test {
 protected:
  void SetUp() override { term::SetColorsEnabled(false); }
  // The switch outlives a single test, so it is turned back on for tests that expect colour codes
  // in the same program.
  void TearDown() override { term::SetColorsEnabled(true); }
};

// Each span ends in a full reset, so a neighbour has to state its whole style again. That is why
// bold text with an italic part is expected as three separate spans, the middle one with 1;3.
std::string B(std::string_view s) { return "\x1b[1m" + std::string(s) + "\x1b[0m"; }
std::string I(std::string_view s) { return "\x1b[3m" + std::string(s) + "\x1b[0m"; }
std::string Link(std::string_view url, std::string_view label) {
  return "\x1b]8;;" + std::string(url) + "\x1b\\\x1b[4m" + std::string(label) + "\x1b[0m\x1b]8;;\x1b\\";
}

// Whether a marker counts depends on its neighbours: between ASCII letters or digits it stays text
// (2*3*4), while between Chinese characters it opens or closes a span. Code spans are settled
// before emphasis, so in "*x `y*` z*" the star inside the backticks does not close the italic, and
// the three pieces are styled one by one.
TEST_F(Markdown, LinesAndSpans) {
  struct Case {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"bold", "**粗体**", B("粗体")},
      {"bold between Chinese words", "这是**粗体**文字", "这是" + B("粗体") + "文字"},
      {"bold with underscores", "__粗体__", B("粗体")},
      {"italic", "点一杯*热的*拿铁", "点一杯" + I("热的") + "拿铁"},
      {"bold italic", "***都有***", "\x1b[1;3m都有\x1b[0m"},
      {"italic inside bold keeps the bold", "**大杯*冰*拿铁**", B("大杯") + "\x1b[1;3m冰\x1b[0m" + B("拿铁")},
      {"snake_case stays", "snake_case_name", "snake_case_name"},
      {"products stay", "2*3*4 = 24", "2*3*4 = 24"},
      {"marker inside an ASCII word stays", "a**b**c", "a**b**c"},
      {"unmatched opener stays", "价格 **25 元", "价格 **25 元"},
      {"space after the opener", "** 空格**", "** 空格**"},
      {"lengths must agree", "**一*", "**一*"},
      {"heading", "## 标题", B("标题")},
      {"first level also underlined", "# 大标题 ##", "\x1b[1;4m大标题\x1b[0m"},
      {"heading with bold inside", "### 今日**推荐**", B("今日") + B("推荐")},
      {"hashtag stays", "#话题", "#话题"},
      {"seven hashes stay", "####### 七", "####### 七"},
      {"bullet", "- 拿铁", "• 拿铁"},
      {"indented star bullet with bold", "  * **美式** 15 元", "  • " + B("美式") + " 15 元"},
      {"a bold start is no bullet", "**注意**：已售罄", B("注意") + "：已售罄"},
      {"numbered keeps its number", "2) 选择门店", "2) 选择门店"},
      {"empty bullet stays", "- ", "- "},
      {"quote", "> 温馨提示", "│ 温馨提示"},
      {"quote of a list", "> - 少冰", "│ • 少冰"},
      {"inline code is literal", "运行 `a*b*c` 即可", "运行 a*b*c 即可"},
      {"code span with backticks inside", "``a`b``", "a`b"},
      {"unpaired backtick stays", "单个 ` 号", "单个 ` 号"},
      {"code span shields its markers from emphasis", "*x `y*` z*", I("x ") + I("y*") + I(" z")},
      {"link", "[岚栖官网](https://example.com/a?b=1;c)", Link("https://example.com/a?b=1;c", "岚栖官网")},
      {"weixin link", "[去支付](weixin://wxpay/bizpayurl?pr=ab)", Link("weixin://wxpay/bizpayurl?pr=ab", "去支付")},
      {"link label with bold", "[**菜单**](http://x.cn)",
       "\x1b]8;;http://x.cn\x1b\\\x1b[1;4m菜单\x1b[0m\x1b]8;;\x1b\\"},
      {"other schemes stay as written", "[点我](javascript:alert(1))", "[点我](javascript:alert(1))"},
      {"file links stay as written", "[x](file:///etc/passwd)", "[x](file:///etc/passwd)"},
      {"scheme alone stays", "[x](https://)", "[x](https://)"},
      {"target with a space stays", "[x](https://a b)", "[x](https://a b)"},
      {"brackets without a target stay", "[注] 见下", "[注] 见下"},
      {"a written-out link keeps its markers", "见 https://x.cn/_a_/*b* 页", "见 https://x.cn/_a_/*b* 页"},
      {"bold around a written-out link", "**https://x.cn/_a_**", B("https://x.cn/_a_")},
  };
  // Among the link cases, http, https and weixin targets become hyperlinks. With another scheme,
  // nothing after the scheme, or a space in the target, the source text comes back whole, brackets
  // included.
  for (const auto& c : cases) EXPECT_EQ(renderMarkdown(c.text), c.want) << c.name;
}

TEST_F(Markdown, LinkTargetsLoseControlBytes) {
  // A BEL (0x07) inside the target would end the hyperlink sequence early in many terminals and
  // spill the rest onto the screen. The letters p and q are not hex digits, so the escapes before
  // them end where they should.
  EXPECT_EQ(renderMarkdown("[x](https://a.cn/\x07p\x7fq\x01)"), Link("https://a.cn/pq", "x"));
}

TEST_F(Markdown, CodeBlocks) {
  struct Case {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"fences go, content is literal", "看：\n```cpp\n**x** = 1;\n- y\n```\n完", "看：\n**x** = 1;\n- y\n完"},
      {"tilde fence", "~~~\n# 不是标题\n~~~", "# 不是标题"},
      {"shorter closing fence does not close", "````\na\n```\n````", "a\n```"},
      {"empty block leaves no line", "前\n```\n```\n后", "前\n后"},
      {"unclosed fence stays and the rest is Markdown", "```\n**粗**", "```\n" + B("粗")},
  };
  // A fence closes only with at least as many marks as it opened with, so three backticks inside a
  // block of four are content. Fence lines go together with their line breaks, which is why an
  // empty block leaves no gap. Without a closing fence the opening line is ordinary text, and the
  // lines after it are still styled.
  for (const auto& c : cases) EXPECT_EQ(renderMarkdown(c.text), c.want) << c.name;
}

TEST(MarkdownColours, CodeTakesTheCodeColourAndMarkersTheAccent) {
  // This test is outside the fixture and switches colours on itself. The codes 38;2;r;g;b set a
  // 24-bit text colour; inline and fenced code share one, and after a bullet the reset comes
  // before the item's text.
  term::SetColorsEnabled(true);
  EXPECT_EQ(renderMarkdown("`x`"), "\x1b[38;2;194;65;12mx\x1b[0m");
  EXPECT_EQ(renderMarkdown("```\nx\n```"), "\x1b[38;2;194;65;12mx\x1b[0m");
  EXPECT_EQ(renderMarkdown("- a"), "\x1b[38;2;42;69;224m•\x1b[0m a");
}

TEST_F(Markdown, DrawnLinesPassUnchanged) {
  // Lines of ours (with an escape sequence) and QR drawings keep their characters.
  std::string drawn = "\x1b[1m**已是样式**\x1b[0m\n█▀▀▀█ ▄▀ *a*\n扫描二维码 **b**\n**c**";
  // The choice is made line by line: the first line is kept for its escape sequence, the second
  // for its block characters, the third for the words 扫描二维码. The last line has none of these, so
  // its bold is rendered.
  EXPECT_EQ(renderMarkdown(drawn), "\x1b[1m**已是样式**\x1b[0m\n█▀▀▀█ ▄▀ *a*\n扫描二维码 **b**\n" + B("c"));
}

TEST_F(Markdown, TheReplyOnAScreen) {
  std::string reply =
      "## 订单\n**已下单**\n| 品名 | 备注 |\n|---|---|\n| 拿铁 | **少冰** |\n\n【扫码支付】\n█▀▀▀█ ▄▀\n"
      "https://pay.example.com/x_y_z\n*谢谢*";
  std::string shown = formatDisplayContent(reply, 80);
  std::vector<std::string> lines = base::Split(shown, "\n");
  // A fatal check, because the lines below index into the vector.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], B("订单"));
  EXPECT_EQ(lines[1], B("已下单"));
  // The drawn table keeps its cells as the table renderer gives them.
  std::string table =
      testing::Lines({"╭──────────┬──────────────╮", "│ 品名     │ 备注         │", "├──────────┼──────────────┤",
                      "│ 拿铁     │ 少冰         │", "╰──────────┴──────────────╯"});
  // The cell written as **少冰** appears without stars and without bold, and the padding is counted
  // for the bare text.
  EXPECT_NE(shown.find(table), std::string::npos) << shown;
  // The payment block is drawn as before: marker, drawing, the link as a hyperlink to itself.
  EXPECT_NE(shown.find(stylePayQRBlocks("【扫码支付】\n█▀▀▀█ ▄▀\nhttps://pay.example.com/x_y_z", 80)),
            std::string::npos)
      << shown;
  // The line after the payment block is styled again, so the block does not switch Markdown off
  // for the rest of the reply.
  EXPECT_EQ(lines.back(), I("谢谢"));
}

TEST_F(Markdown, TextForAPipeIsUnchanged) {
  std::string reply = "## 标题\n**粗体** 与 *斜体*\n- [官网](https://example.com)\n> 引用\n1. `a_b_c`";
  // The width is 80 as in the screen tests; kNatural alone makes this output for a pipe, where
  // even the blank-free Markdown source passes byte for byte.
  EXPECT_EQ(formatDisplayContent(reply, DisplayWidth{80, TableFit::kNatural}), reply);
}

TEST_F(Markdown, FencesOnAScreen) {
  // A fenced JSON array is still a table; another fence is a code block.
  std::string shown = formatDisplayContent("```json\n[{\"a\":1}]\n```\n```sh\nls *.txt\n```", 80);
  // The expected table comes from the table renderer, so this checks only which fence becomes a
  // table and that the star in the sh block stays literal.
  EXPECT_EQ(shown, renderObjectTable(*parseObjectRows(R"([{"a":1}])"), DisplayWidth{80}) + "\nls *.txt");
}

TEST_F(Markdown, ListsOfObjectsStillBecomeTables) {
  std::string reply = R"([{"name":"**拿铁**","price":25}])";
  // The cell contains ** on purpose: the result must equal the renderer's own output, so the
  // Markdown step may not alter a table once it is drawn.
  EXPECT_EQ(formatDisplayContent(reply, 80), renderObjectTable(*parseObjectRows(reply), DisplayWidth{80}));
}

TEST_F(Markdown, LongLinesOfMarkersStayQuick) {
  // Every opener searches for a closer; the searches that found none are not repeated.
  std::string text;
  // About 340,000 characters in which no opener finds its closer: each star or underscore follows
  // a space, and the link target runs into a space. A fresh search to the end for every opener
  // would take quadratic time.
  for (int i = 0; i < 20000; ++i) text += " *a _b **c [e](f ";
  EXPECT_EQ(renderMarkdown(text), text);
}

}  // namespace
}  // namespace zumira::render
