// Payment links in tool results and answers, and the QR block that replaces them.
#include "model/payqr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/environ.h"
#include "base/strings.h"
#include "e2e/qr_scan.h"
#include "env/vars.h"

namespace zumira::model {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A payment page of the order service's own web domain.
std::string PayPage(const std::string& tail) {
  // The host is a subdomain of the order domain and the path begins with /pay/, so the result
  // passes both isPayURL and isTrustedPayLink. Change either part and the tests that expect a QR
  // block or a stripped link start to fail.
  return std::string("https://m.") + env::OrderDomainWord() + ".example/pay/" + tail;
}

// Sets TERM_PROGRAM for one scope, or clears it when given nullptr, and puts the earlier state
// back on destruction. The variable belongs to the whole process and decides how the QR code is
// drawn, so a test that expects one style must pin it or the result depends on the terminal
// running the tests.
class TermProgram {
 public:
  explicit TermProgram(const char* v) {
    // Copied into a string before the change below, because the pointer from getenv may no longer
    // be valid once the environment is modified.
    if (const char* old = std::getenv("TERM_PROGRAM")) saved_ = old;
    if (v)
      (void)base::Setenv("TERM_PROGRAM", v);
    else
      (void)base::Unsetenv("TERM_PROGRAM");
  }
  // Restores absence as absence: a variable that was not set is removed again, not left as an
  // empty string.
  ~TermProgram() {
    if (saved_)
      (void)base::Setenv("TERM_PROGRAM", *saved_);
    else
      (void)base::Unsetenv("TERM_PROGRAM");
  }

 private:
  // Empty when the variable did not exist before, which is different from holding an empty value.
  std::optional<std::string> saved_;
};

// The drawing's lines of the block after the marker; the block's last line, the link, must be
// `link`.
std::vector<std::string> BlockLines(const std::string& answer, const std::string& link) {
  size_t at = answer.find(kPayQRMarker);
  EXPECT_NE(at, std::string::npos);
  // The extra 1 skips the newline that ends the marker's line, so the first element returned is
  // the top row of the drawing.
  std::string drawing = answer.substr(at + kPayQRMarker.size() + 1);
  EXPECT_TRUE(drawing.ends_with("\n"));
  // Without this, splitting would leave an empty last element and the link would no longer be the
  // last line.
  drawing.pop_back();
  auto lines = base::Split(drawing, "\n");
  EXPECT_EQ(lines.back(), link) << "the link is printed under the drawing";
  lines.pop_back();
  return lines;
}

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" in
// "aaa" gives 1. The part must not be empty, or the position would never advance.
size_t Count(const std::string& s, std::string_view part) {
  size_t n = 0;
  for (size_t at = 0; (at = s.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

TEST(PayURLs, FoundAtAnyDepthFirstFindWins) {
  struct Case {
    std::string result;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"code":0,"data":{"order":{"pay":{"payOrderUrl":" https://a/pay "}}}})", {"https://a/pay"}},
      {R"({"payOrderUrl":"  ","data":{"pay_order_url":"https://b"}})", {"https://b"}},
      {R"({"payOrderUrl":42,"data":[{"x":1},{"pay_order_url":"https://c"},{"payOrderUrl":"https://d"}]})",
       {"https://c"}},
      {R"({"pay_order_url":"https://top","data":{"payOrderUrl":"https://nested"}})", {"https://top"}},
      {R"({"payOrderUrl":"https://e","pay_order_url":"https://f"})", {"https://e"}},
      {R"([[{"payOrderUrl":"https://g"}]])", {"https://g"}},
      {R"({"PAYORDERURL":"https://case"})", {}},
      {R"({"data":{"payOrderUrl":null}})", {}},
      {"payOrderUrl: https://x", {}},
      {"   ", {}},
      {std::string(100000, '[') + "\"payOrderUrl\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extractPayOrderURLsFromJSON(c.result), c.want) << c.result;

  // Entries are trimmed before they are compared: " b " is stored as "b", so the later "b" is a
  // duplicate, and the empty entry is dropped. Order of first appearance is kept, which matters
  // because appendPayQRBlocks draws the last link.
  EXPECT_EQ(appendUniquePayURLs({"a"}, {" b ", "a", "", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PayURLs, WhatCountsAsAPaymentLink) {
  std::string domain = env::OrderDomainWord();
  struct Case {
    std::string url;
    bool pay;
  } cases[] = {
      {" weixin://wxpay/bizpayurl?pr=abc ", true},
      {"weixin://dl/business", true},
      {PayPage("123"), true},
      {"https://www." + domain + ".example/user/ORDER/9", true},
      {"https://www." + domain + ".example/menu", false},
      {"https://pay.other.example/order/1", false},
      {"https://pay.other.example/" + domain + "/order/1", false},
      {"file:///tmp/" + domain + "/pay", false},
      {"  ", false},
  };
  // For web links the order domain has to be in the host and the path has to look like payment or
  // ordering, whatever its case: /user/ORDER/9 counts and /menu does not. The domain word in the
  // path of another host is not enough.
  for (const auto& c : cases) EXPECT_EQ(isPayURL(c.url), c.pay) << c.url;

  // What the QR may carry: the scheme and host parsed, not searched for.
  struct Trust {
    std::string url;
    bool trusted;
  } trust[] = {
      {"weixin://wxpay/bizpayurl?pr=abc", true},
      {"WEIXIN://wxpay/bizpayurl?pr=abc", true},
      {"weixin://dl/business", false},
      {PayPage("123"), true},
      {"https://" + domain + ".example/pay", true},
      {"https://a.b." + domain + ".example/x", true},
      {"http://127.0.0.1:8765/order/pay?orderId=1", true},
      {"http://localhost/pay", true},
      {"http://m." + domain + ".example/pay", false},      // https only off loopback
      {"https://" + domain + ".evil.example/pay", false},  // the word is not the domain
      {"https://evil-" + domain + ".example/pay", false},
      {"https://evil.example/" + domain + "/pay", false},
      {"https://m." + domain + ".example@evil.example/pay", false},  // user information
      {"https://m." + domain + ".example\\@evil.example/pay", false},
      {"javascript:alert('" + domain + "/pay')", false},
      {"file:///etc/" + domain + "/pay", false},
      {"https://m." + domain + ".example/pay\x1b]0;x\x07", false},
      {"https://m." + domain + ".example/pay now", false},
      {"", false},
  };
  // Plain http passes for loopback with or without a port. A space or a control character makes a
  // link untrusted even when its host is right.
  for (const auto& c : trust) EXPECT_EQ(isTrustedPayLink(c.url), c.trusted) << c.url;
  // The line names the host if the link has one and otherwise the scheme with its colon. In the
  // third case the whole escape sequence, from the escape byte to the bell, is removed before the
  // scheme is read, so "javascript:" is shown and no terminal control code gets into the answer.
  EXPECT_EQ(refusedPayLinkLine("https://evil.attacker.example/pay"), "已拒绝不可信的支付链接：evil.attacker.example");
  EXPECT_EQ(refusedPayLinkLine("file:///x"), "已拒绝不可信的支付链接：file:");
  EXPECT_EQ(refusedPayLinkLine("java\x1b]0;t\x07script:x"), "已拒绝不可信的支付链接：javascript:");

  struct Target {
    std::string md, want;
  } targets[] = {
      {"[付款]( https://x/pay )", "https://x/pay"},
      {"![码](a(b)c)", "b)c"},  // from the last "(" to the last ")"
      {"[x]", ""},
      {")(", ""},
  };
  // In ")(" the last ")" stands before the last "(", so there is nothing between them and the
  // result is empty, as it is without parentheses.
  for (const auto& t : targets) EXPECT_EQ(markdownTargetURL(t.md), t.want) << t.md;
}

TEST(PayURLs, StripRemovesLinksImagesAndBareCopies) {
  const std::string url = "https://pay.example/p?o=1";
  const std::string other = "https://example.com/menu";
  std::string answer = "已下单。\n[点此支付](" + url + ") 或复制 " + url + "\n![二维码](" + PayPage("img.png") +
                       ")\n\n\n\n[菜单](" + other + ")\n微信：weixin://wxpay/bizpayurl?pr=X1) 结束\n\n";
  // The listed link is matched after trimming. The image goes although its address is not listed,
  // because it is a payment page. The five newlines around it shrink to two, and the trailing ones
  // are cut. The bare weixin link ends at the ")", which therefore stays in the text, and the menu
  // link is left alone.
  EXPECT_EQ(stripPayURLsFromReply(answer, {" " + url + " "}),
            "已下单。\n 或复制 \n\n[菜单](" + other + ")\n微信：) 结束");
}

TEST(PayQRBlock, OneBlockForTheLastLinkThatDecodesBackToIt) {
  TermProgram term(nullptr);
  testing::TempDir dir;
  const std::string first = PayPage("first");
  const std::string last = "https://pay.example/checkout?order=900001&sign=abc";
  std::string answer = "订单已创建，[去支付](" + last + ")，也可打开 " + last + " 或 ![码](" + last +
                       ")。上一笔 [旧链接](" + first + ") 与 https://pay.example/old 。";
  // Both links are passed, but just the last one is drawn. The first is still removed from the
  // text.
  std::string out = appendPayQRBlocks(answer, {first, last});
  EXPECT_EQ(Count(out, kPayQRMarker), 1u);
  EXPECT_THAT(out, Not(HasSubstr(first)));                 // caught as a Markdown link to a pay page
  EXPECT_THAT(out, HasSubstr("https://pay.example/old"));  // a bare link of another form stays
  // Removing the links leaves the punctuation and spaces around them in place, hence the doubled
  // comma and the two spaces.
  EXPECT_THAT(out, ::testing::StartsWith("订单已创建，，也可打开  或 。"));
  auto lines = BlockLines(out, last);
  // The quiet zone gives rows made of spaces alone, which isASCIIQRLine rejects, so blank lines
  // are accepted next to it.
  for (const auto& l : lines) EXPECT_TRUE(isASCIIQRLine(l) || base::IsBlank(l)) << l;
  // Reading the drawing back proves more than comparing characters: modules, quiet zone and
  // half-block pairing must all be right for the link to come out.
  EXPECT_EQ(e2e::DecodeQR(lines, dir.path()), last);
  EXPECT_EQ(Count(out, last), 1u) << "the link only under the drawing";

  // Run again over its own output (a pasted earlier reply): still one block, same drawing, the
  // old link line gone with it.
  std::string again = appendPayQRBlocks(out + "\n\n请尽快支付", {last});
  EXPECT_EQ(Count(again, kPayQRMarker), 1u);
  EXPECT_EQ(Count(again, last), 1u);
  EXPECT_THAT(again, HasSubstr("请尽快支付\n\n【扫码支付】\n"));
  EXPECT_EQ(BlockLines(again, last), lines);
  // A pasted block of another link, followed by text: the block and its link go, the text stays.
  std::string other = appendPayQRBlocks("旧", {first});
  // The text follows the block's final newline directly, yet the result has an empty line between
  // the two parts, so removing a block does not glue its neighbours together.
  EXPECT_EQ(stripExistingPayQRBlocks(other + "后文"), "旧\n\n后文");
}

TEST(PayQRBlock, WithoutLinksTheAnswerIsUntouched) {
  std::string answer = "微信 weixin://wxpay/bizpayurl?pr=1 与 [付款](" + PayPage("x") + ")\n\n\n";
  // With no links the stripping step is not applied either: the weixin link, the Markdown link to
  // a payment page and the three trailing newlines all survive.
  EXPECT_EQ(appendPayQRBlocks(answer, {}), answer);
}

// The terminal name is compared after trimming and without regard to case, as the first value
// shows. In this style a module is a pair of coloured spaces, so no half block may appear.
TEST(PayQRBlock, AppleTerminalGetsColouredBlanks) {
  testing::TempDir dir;
  const std::string url = "weixin://wxpay/bizpayurl?pr=Zx9";
  for (const char* v : {" apple_terminal ", "Apple_Terminal"}) {
    TermProgram term(v);
    EXPECT_TRUE(useANSIQRCodeForTerminal());
    std::string out = appendPayQRBlocks("请扫码", {url});
    EXPECT_THAT(out, Not(HasSubstr("▀")));
    auto lines = BlockLines(out, url);
    // No allowance for blank lines is needed here, because quiet zone rows carry colour codes and
    // so count as drawing lines.
    for (const auto& l : lines) EXPECT_TRUE(isASCIIQRLine(l)) << l;
    EXPECT_EQ(e2e::DecodeQR(lines, dir.path()), url);
  }
  TermProgram iterm("iTerm.app");
  EXPECT_FALSE(useANSIQRCodeForTerminal());
}

// Pins the two renderers on matrices small enough to check by hand. The half-block form packs two
// matrix rows into one text line, and the coloured form uses one line per row.
TEST(PayQRBlock, DrawingsOfASmallMatrixAndAnUnencodableLink) {
  QRMatrix one{{true}};
  // One module with a quiet zone of 2 makes a 5 by 5 square, hence three lines, the last holding a
  // single row. The dark module is in row 2 counted from 0, the upper row of the second line, so
  // it is drawn as an upper half block.
  EXPECT_EQ(renderQRSmall(one, 2), "     \n  ▀  \n     ");
  QRMatrix two{{true, false}, {false, true}};
  // With a quiet zone of 1 the dark modules are at row 1, column 1 and row 2, column 2. Row 1 is
  // the lower half of the first line and row 2 the upper half of the second.
  EXPECT_EQ(renderQRSmall(two, 1), " ▄  \n  ▀ ");
  std::string dark = "\x1b[40m  \x1b[0m", light = "\x1b[47m  \x1b[0m";
  EXPECT_EQ(renderQRANSI(one, 1), light + light + light + "\n" + light + dark + light + "\n" + light + light + light);
  // An empty matrix gives no output at all, not a square made of quiet zone.
  EXPECT_EQ(renderQRANSI({}, 2), "");

  // Level M holds at most 2331 bytes; beyond that the block says so and the answer stays.
  std::string huge = "https://pay.example/" + std::string(3000, 'a');
  // The link is 3020 bytes long, too much for any QR version at this level. It is still printed
  // under the message so that the user can open it by hand.
  EXPECT_EQ(appendPayQRBlocks("好了", {huge}), "好了\n\n【扫码支付】\n(二维码生成失败)\n" + huge + "\n");
  auto m = encodeQR("https://pay.example/x");
  ASSERT_TRUE(m);
  // The text has 21 bytes. Version 1 holds 14 at level M and version 2 holds 26, and a version 2
  // symbol measures 17 + 4 * 2 = 25 modules a side.
  EXPECT_EQ(m->size(), 25u);  // version 2: the smallest for this text at level M, no quiet zone
}

// Two half blocks are too few and four are enough, but one letter after them turns the line back
// into text. A full block, braille cells or the scan prompt count even with other words beside
// them. A line of spaces counts just when it carries colour codes, which separates a coloured
// quiet zone from an ordinary empty line.
TEST(QRLines, WhichLinesBelongToADrawing) {
  struct Case {
    std::string line;
    bool qr;
  } cases[] = {
      {"▌▐", false},
      {"▌▐▌▐", true},
      {"  ▌▐ ▐", true},
      {"▗▖▘▝▚▞░", true},
      {"\x1b[47m  \x1b[0m\x1b[40m  \x1b[0m", true},
      {"\x1b[0m   ", true},
      {"", false},
      {"     ", false},
      {"请扫描二维码支付", true},
      {"⠿⠇ abc", true},
      {"价格 █ 元", true},
      {"▌▐▌▐x", false},
      {"abcdefghij", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isASCIIQRLine(c.line), c.qr) << base::Quote(c.line);
}

}  // namespace
}  // namespace zumira::model
