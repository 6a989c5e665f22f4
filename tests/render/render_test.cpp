// Reply rendering outside the table drawing: envelopes, fences, embedded arrays, pickup codes,
// payment QR blocks.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "latte_table.h"
#include "render/internal.h"
#include "render/render.h"
#include "testing/support.h"

namespace zumira::render {
namespace {

using testing::Lines;

// Feeds whole replies to formatDisplayContent at width 80 and compares the exact screen text, then
// calls the helpers behind it directly to pin down their edge cases. Those helpers read envelope
// fields, style payment blocks, recognise QR drawings and decide which pickup-code lines to drop.
// Most table cases embed kLatteRows in a reply and expect kLatteTable in its place. Expected
// colour codes hold only while terminal colours are switched on, a setting shared by the whole
// program.
TEST(FormatDisplayContent, BlankRepliesAreReturnedAsTheyAre) {
  for (std::string s : {"", "  \n\t ", "\n\n"}) EXPECT_EQ(formatDisplayContent(s, 80), s);
}

TEST(FormatDisplayContent, BlankLinesGoAndTheReplyIsTrimmed) {
  // A line of spaces counts as blank too. Trimming applies because the reply has text; one made
  // only of whitespace is returned untouched.
  EXPECT_EQ(formatDisplayContent("  第一段\n\n  \n第二段  \n", 80), "第一段\n第二段");
}

TEST(FormatDisplayContent, PickupCodeLines) {
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"placeholder line goes", "订单已提交\n取餐码：生成中\n请稍候", "订单已提交\n请稍候"},
      {"real code keeps only the code", "取餐码：A123", "A123"},
      {"bold label in a list with a placeholder", "下单成功\n- **取餐码**：暂无\n谢谢", "下单成功\n谢谢"},
      {"ascii colon, n/a", "取餐码: N/A\n好的", "好的"},
      {"pipe row with a placeholder", "| 取餐码 | - |\n完成", "完成"},
      {"label inside a sentence", "订单已创建，取餐码：生成中", "订单已创建"},
      {"bold markers inside the label", "取**餐码：生成中\n好的", "好的"},
      {"separators stay on lines without a label", "int x = 1;\nfoo(a, b),\n好，", "int x = 1;\nfoo(a, b),\n好，"},
  };
  // With a placeholder (生成中, 暂无, N/A, -) the label and its value go, and so does the line if
  // nothing else is on it. In "订单已创建，取餐码：生成中" the comma before the label is trimmed as well. A
  // real code loses only its label.
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << c.name;
}

// A non-zero code or success=false marks a failure and puts the trimmed message above the table;
// on success the message is left out. The code is cut to an integer first, so 0.5 counts as 0 and
// "m" is not shown. Null data leaves the message alone, or the reply as it was if there is none.
// When data is not a list of rows, the reply is treated as plain text, and an array found inside
// it is drawn on lines of its own.
TEST(FormatDisplayContent, ResponseEnvelopes) {
  std::string rows(kLatteRows);
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"success shows the table only", R"({"code":0,"success":true,"msg":"ok","data":)" + rows + "}", kLatteTable},
      {"failure code puts the message first", R"({"code":1,"msg":" 部分门店暂停营业 ","data":)" + rows + "}",
       "部分门店暂停营业\n\n" + kLatteTable},
      {"success false puts the message first", R"({"code":0,"success":false,"msg":"失败","data":)" + rows + "}",
       "失败\n\n" + kLatteTable},
      {"failure without a message", R"({"code":1,"data":)" + rows + "}", kLatteTable},
      {"fractional code is truncated", R"({"code":0.5,"msg":"m","data":)" + rows + "}", kLatteTable},
      {"null data shows the message", R"({"code":0,"msg":"查询成功","data":null})", "查询成功"},
      {"null data without a message", R"({"code":0,"data":null})", R"({"code":0,"data":null})"},
      {"single object is not unwrapped", R"({"code":0,"msg":"ok","data":{"id":1}})",
       R"({"code":0,"msg":"ok","data":{"id":1}})"},
      {"nested list goes on to the other steps", R"({"code":0,"msg":"ok","data":{"list":)" + rows + "}}",
       R"({"code":0,"msg":"ok","data":{"list":)"
       "\n" +
           kLatteTable + "\n}}"},
      {"data alone is no envelope", R"({"data":)" + rows + "}", "{\"data\":\n" + kLatteTable + "\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << c.name;
}

TEST(FormatDisplayContent, EnvelopeFields) {
  auto obj = *parseJsonBounded(R"({"msg":"  hi ","code":-2.9,"big":1e30,"success":"true","ok":false})");
  EXPECT_EQ(jsonStringField(obj, "msg"), "hi");
  // A field of another type reads as empty text; the number is not converted.
  EXPECT_EQ(jsonStringField(obj, "code"), "");
  // Cut towards zero: -2.9 gives -2, not -3.
  EXPECT_EQ(jsonIntField(obj, "code"), -2);
  // 1e30 does not fit into 64 bits, and a plain cast would be undefined behaviour, so the value
  // stops at the maximum.
  EXPECT_EQ(jsonIntField(obj, "big"), INT64_MAX);
  EXPECT_EQ(jsonIntField(obj, "msg"), 0);
  // The string "true" is not a boolean; nullopt keeps "not given" apart from false, which would
  // mean failure.
  EXPECT_EQ(jsonBoolField(obj, "success"), std::nullopt);
  EXPECT_EQ(jsonBoolField(obj, "ok"), false);
}

// Only an array of objects becomes a table. Any other closed fence loses its fence lines and takes
// the code colour, whether its language is different or its body is not JSON. An unclosed fence
// keeps its opening line as text, yet the array below it is still found and drawn.
TEST(FormatDisplayContent, FencedBlocks) {
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  } cases[] = {
      {"json fence, multi-line", "看这里：\n```json\n[\n  {\"id\": 1,\n   \"name\": \"拿铁\"}\n]\n```\n完毕",
       "看这里：\n" + kLatteTable + "\n完毕"},
      {"unmarked fence", "```\n" + std::string(kLatteRows) + "\n```", kLatteTable},
      {"another language is a code block", "示例：\n```python\nprint([1, 2])\n```",
       "示例：\n\x1b[38;2;194;65;12mprint([1, 2])\x1b[0m"},
      {"body that is not JSON is a code block", "```json\n不是 JSON\n```", "\x1b[38;2;194;65;12m不是 JSON\x1b[0m"},
      {"no closing fence: the array is still found in the text", "```json\n" + std::string(kLatteRows),
       "```json\n" + kLatteTable},
      {"numbers in a sentence stay", "共有 [1, 2, 3] 三个", "共有 [1, 2, 3] 三个"},
      {"rows in a sentence stand on lines of their own", "附近门店：" + std::string(kLatteRows) + "，请选择。",
       "附近门店：\n" + kLatteTable + "\n，请选择。"},
      {"two tables in a row", std::string(kLatteRows) + std::string(kLatteRows), kLatteTable + "\n" + kLatteTable},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << c.name;
  // Text for a pipe keeps the fence's text and loses its opening backticks.
  EXPECT_EQ(formatDisplayContent("示例：\n```python\nprint([1, 2])\n```", DisplayWidth{80, TableFit::kNatural}),
            "示例：\npython\nprint([1, 2])\n```");
}

TEST(FormatDisplayContent, PrettyPrintedArraysKeepTheirCommas) {
  // Lines that end in "," belong to the JSON; only a line that lost a pickup-code label has its
  // trailing separators trimmed.
  std::string reply = "```json\n[\n  {\"id\": 1, \"name\": \"拿铁\"},\n  {\"id\": 2, \"name\": \"美式\"}\n]\n```";
  // Were the comma after the first row trimmed, the array would no longer parse and no table would
  // appear.
  EXPECT_EQ(formatDisplayContent(reply, 80),
            Lines({"╭──────────┬──────────────╮", "│ id       │ name         │", "├──────────┼──────────────┤",
                   "│ 1        │ 拿铁         │", "│ 2        │ 美式         │", "╰──────────┴──────────────╯"}));
}

const std::string kMarker = "\x1b[1;38;2;42;69;224m【扫码支付】\x1b[0m";
// Black on white whatever the terminal's theme, so the drawing keeps the contrast a scanner needs.
std::string OnWhite(std::string_view line) {
  return "\x1b[38;2;0;0;0;48;2;255;255;255m" + std::string(line) + "\x1b[0m";
}

TEST(FormatDisplayContent, PaymentQRBlock) {
  std::string ansi = "\x1b[47m  \x1b[0m\x1b[40m  \x1b[0m";
  // Walks through one block: the words after the marker go, the empty line before the drawing is
  // skipped, and the line of two spaces is kept and painted. A line with its own colours passes as
  // it is, and the note in parentheses still belongs to the block. The sentence about 15 minutes
  // ends it, and a second marker with its drawing stays unstyled.
  std::string reply = "订单已创建\n\n【扫码支付】请使用微信扫码\n\n  \n█▀▀▀█ ▄▀\n█   █ ▀▄\n" + ansi +
                      "\n(二维码生成失败)\n请在15分钟内完成支付\n【扫码支付】\n█▀▀▀█ ▄▀";
  EXPECT_EQ(formatDisplayContent(reply, 80),
            Lines({"订单已创建", kMarker, OnWhite("  "), OnWhite("█▀▀▀█ ▄▀"), OnWhite("█   █ ▀▄"), ansi,
                   OnWhite("(二维码生成失败)"), "请在15分钟内完成支付", "【扫码支付】", "█▀▀▀█ ▄▀"}));
}

TEST(FormatDisplayContent, RepliesLoseTheirControlSequencesButKeepOurStyling) {
  struct Case {
    std::string reply, want;
  } cases[] = {
      {"\x1b]52;c;cm0gLXJmIH4=\x07拿铁\x1b]0;title\x1b\\好了", "拿铁好了"},
      {"\x1b[2K\x1b[1A\x1b[32mOK\x1b[0m\r\n第二行\xc2\x9b"
       "2J",
       "OK\n第二行2J"},
      {"\x1b[2J  ", "  "},
      {"【扫码支付】\x1b]0;x\x07\n\x1b[47m  \x1b[0m\x1b[40m  \x1b[0m",
       kMarker + "\n\x1b[47m  \x1b[0m\x1b[40m  \x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDisplayContent(c.reply, 80), c.want) << base::Quote(c.reply);
}

TEST(StylePayQRBlocks, BlockBoundaries) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"no marker", "abc\n\n", "abc\n\n"},
      {"text before the marker on its line stays", "请扫码：【扫码支付】尾巴\n▀▀▀▀▀▀▀▀",
       "请扫码：" + kMarker + "\n" + OnWhite("▀▀▀▀▀▀▀▀")},
      {"an empty line after the drawing ends the block", "【扫码支付】\n▀▀▀▀\n\n▀▀▀▀",
       kMarker + "\n" + OnWhite("▀▀▀▀") + "\n\n▀▀▀▀"},
      {"ordinary text ends the block", "【扫码支付】\n▌▐\n▀▀", kMarker + "\n▌▐\n▀▀"},
      {"marker at the end", "【扫码支付】", kMarker},
  };
  // In the case "ordinary text ends the block", ▌▐ is too short to count as a drawing, so it
  // closes the block and the ▀▀ after it stays plain too.
  for (const auto& c : cases) EXPECT_EQ(stylePayQRBlocks(c.text), c.want) << c.name;
}

// These block characters take three bytes each in UTF-8, so ▌▐ has 6 bytes and is refused while
// four of them pass. Some characters are enough alone: ▀ passes with 3 bytes, and █ even beside a
// letter. An added x spoils a line of ▌▐, and escape sequences count even with nothing visible
// between them.
TEST(IsASCIIQRLine, RecognisesDrawings) {
  struct Case {
    std::string line;
    bool want;
  } cases[] = {
      {"▌▐", false},   // 6 bytes
      {"▌▐▌▐", true},  // 12 bytes
      {" ░▖▗▘▚▝▞ ", true},
      {"▀", true},
      {"a █", true},
      {"⠿⠿", true},
      {"扫描二维码", true},
      {"\x1b[47m  \x1b[0m", true},
      {"\x1b[1m\x1b[0m", true},
      {"", false},
      {"    ", false},
      {"hello world", false},
      {"▌▐▌▐x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isASCIIQRLine(c.line), c.want) << ::testing::PrintToString(c.line);
}

// In a table row one placeholder cell is enough, so the row with 12 and null goes. Outside tables
// the label must open the line, after list or bold marks at most; 您的取餐码 is therefore refused here.
TEST(ShouldStripPickupCodeLine, Cases) {
  struct Case {
    std::string line;
    bool want;
  } cases[] = {
      {"取餐码：生成中", true},      {"  * **取餐码** : pending", true},
      {"| 取餐码 | 生成中 |", true}, {"| **TakeMealCode** 取餐码 | 12 | null |", true},
      {"| 订单 | 取餐码 |", false},  {"取餐码：A1", false},
      {"您的取餐码：生成中", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shouldStripPickupCodeLine(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace zumira::render
