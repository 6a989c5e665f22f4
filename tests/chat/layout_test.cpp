// The chat at the sizes people use, with the order sandbox and a scripted model: a reply's table
// whole on screen right after it arrives, the input box under the content and the footer on the
// last row, the payment QR whole and scannable from one capture, the order a cancelled turn made
// kept in the transcript, lines queued during a turn, and no mouse motion asked of the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "chat/chat_session.h"
#include "e2e/qr_scan.h"
#include "term/width.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using fakes::ToolCallEvent;
using ::testing::HasSubstr;
using ::testing::Not;

using ChatLayout = ChatSuite;

const char* const kDrinks[] = {"拿铁", "美式", "摩卡", "卡布奇诺", "馥芮白", "焦糖玛奇朵", "生椰拿铁", "桂花拿铁"};

// A menu of eight drinks: a 12-line table when drawn.
std::string MenuReply() {
  std::string t = "为你找到以下饮品：\n\n| 饮品 | 规格 | 价格 |\n|---|---|---|\n";
  int price = 18;
  for (const char* d : kDrinks) t += std::string("| ") + d + " | 中杯/热 | " + std::to_string(price++) + " |\n";
  return t + "\n想喝哪一杯？";
}

// A member of the createOrder result the model was given in a request.
std::string CreateResult(const fakes::RecordedRequest& req, const std::string& member) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  for (const auto& m : body["messages"]) {
    if (m.value("role", "") != "tool") continue;
    auto result = nlohmann::json::parse(m.value("content", ""), nullptr, false);
    if (result.is_object() && result.contains("data") && result["data"].is_object() &&
        result["data"].contains(member)) {
      const auto& v = result["data"][member];
      return v.is_string() ? v.get<std::string>() : v.dump();
    }
  }
  return "";
}

// Waits until the model server has seen n requests.
bool WaitRequests(const fakes::ChatFake& model, size_t n) {
  for (int i = 0; i < 400; ++i) {
    if (model.Requests().size() >= n) return true;
    std::this_thread::sleep_for(Ms(50));
  }
  return false;
}

// Every line of the screen fits, the input box stands right under the content or at the bottom,
// and the footer keeps the last row.
void ExpectColumn(const std::string& screen, int width, int height) {
  auto lines = ScreenLines(screen);
  while (static_cast<int>(lines.size()) < height) lines.push_back("");
  for (const auto& l : lines) EXPECT_LE(term::StringWidth(l), width) << l;
  int box = -1;
  for (int i = 0; i < height; ++i) {
    if (lines[static_cast<size_t>(i)].find("→ ") != std::string::npos) box = i;
  }
  ASSERT_GT(box, 0) << screen;
  EXPECT_THAT(lines[static_cast<size_t>(height - 1)], HasSubstr("fake · ")) << screen;
}

TEST_F(ChatLayout, AMenuTableIsWholeOnScreenRightAfterTheReply) {
  for (auto [w, h] : {std::pair{80, 24}, {120, 40}, {40, 15}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    model.Push(Reply::SSE({ContentEvent(MenuReply(), "assistant")}));
    auto pane = OpenChat(w, h);
    pane->Type("有什么推荐的饮品");
    pane->Keys({"Enter"});
    ASSERT_TRUE(pane->WaitFor("想喝哪一杯？", Ms(15000))) << pane->last();
    std::string s = pane->Capture();
    ExpectColumn(s, w, h);
    // The input box sits at the bottom once the conversation fills the screen.
    EXPECT_EQ(RowOf(s, "→ "), h - 4) << s;
    if (w < 80) continue;
    // All twelve lines of the table, with its borders, without a key pressed.
    int top = RowOf(s, "╭"), bottom = RowOf(s, "╰");
    ASSERT_GE(top, 0) << s;
    EXPECT_EQ(bottom - top, 11) << s;
    for (const char* d : kDrinks) EXPECT_THAT(s, HasSubstr(std::string("│ ") + d)) << s;
  }
}

// The sandbox's stores as /store draws them: every line within the screen with its borders whole,
// and every store read by paging up from the end.
TEST_F(ChatLayout, TheStoreTableFitsAndEveryStoreCanBeReadByPaging) {
  const char* const kStoreIds[] = {"363457", "363458", "363459", "363460", "363461", "363462"};
  for (auto [w, h] : {std::pair{80, 24}, {120, 40}, {40, 15}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto pane = OpenChat(w, h);
    pane->Type("/store 39.91 116.45");
    pane->Keys({"Enter"});
    ASSERT_TRUE(pane->WaitFor("363459", Ms(15000))) << pane->last();
    std::string seen;
    for (int page = 0; page < 12; ++page) {
      std::string s = pane->Capture();
      ExpectColumn(s, w, h);
      bool inside = false;
      for (const auto& l : ScreenLines(s)) {
        std::string t = base::Trim(l);
        if (t.starts_with("╭")) inside = true;
        if (t.starts_with("┌")) break;  // the input box: the table goes on below the transcript
        if (inside && !t.empty() && !t.starts_with("╰") && !t.starts_with("╭")) {
          EXPECT_TRUE(t.starts_with("│") || t.starts_with("├")) << t;
          EXPECT_TRUE(t.ends_with("│") || t.ends_with("┤")) << t;
        }
        if (t.starts_with("╰")) inside = false;
      }
      seen += s;
      pane->Keys({"PPage"});
      std::this_thread::sleep_for(Ms(150));  // the page drawn
    }
    for (const char* id : kStoreIds) EXPECT_THAT(seen, HasSubstr(id));
  }
}

TEST_F(ChatLayout, AnOrderAt80x24ShowsTheWholeQRThatScansToItsLink) {
  PushOrderCalls(model);
  model.Push(Reply::SSE({ContentEvent("已为你下单：拿铁（中杯/热）1 杯，请扫码支付。", "assistant")}));
  auto pane = OpenChat(80, 24);
  pane->Type("在国贸店帮我下单一杯拿铁");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("Esc 返回对话", Ms(20000))) << pane->last();
  ASSERT_EQ(model.Requests().size(), 5u);
  const std::string pay_url = CreateResult(model.Requests()[4], "payOrderUrl");
  const std::string order_id = CreateResult(model.Requests()[4], "orderId");
  ASSERT_FALSE(pay_url.empty()) << model.Requests()[4].body;

  // One capture: the drawing whole, read back by a QR reader.
  std::string s = pane->Capture();
  auto lines = ScreenLines(s);
  std::vector<std::string> qr;
  for (const auto& l : lines) {
    if (l.find("▀") != std::string::npos || l.find("▄") != std::string::npos || l.find("█") != std::string::npos) {
      qr.push_back(l);
    }
  }
  EXPECT_GT(qr.size(), 10u) << s;
  EXPECT_EQ(e2e::DecodeQR(qr, pane->dir()), pay_url) << s;
  EXPECT_THAT(s, HasSubstr(pay_url)) << s;  // the link itself, to copy or click
  EXPECT_THAT(s, HasSubstr("订单 " + order_id));

  // Esc goes back to the conversation; /pay opens the panel again.
  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitGone("Esc 返回对话")) << pane->last();
  ExpectColumn(pane->last(), 80, 24);
  pane->Type("/pay");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("Esc 返回对话")) << pane->last();
}

// The payment block in the form the engine gives it: the drawing, then the link on a line of its
// own. The link is on screen as text and as a hyperlink, in the transcript when it has the room.
TEST_F(ChatLayout, ThePaymentLinkIsShownUnderTheQR) {
  const std::string url = "https://pay.example/order/pay?orderId=3141592653";
  std::string drawing;
  for (int i = 0; i < 19; ++i)
    drawing +=
        std::string(i % 2 ? "█▀▄ ▀█▄█ ▀▄█▀ █▄▀ ▄▀█▀ ▄█▀▄ ▀▄█ █▀▄▀ ▄" : "▄▀█ ▄█▀ █▄▀█ ▀▄ █▀▄█ ▀█▄▀ █▀ ▄█▀▄ ▀▄█") + "\n";
  const std::string reply = "请扫码支付。\n\n【扫码支付】\n" + drawing + url + "\n";
  for (auto [w, h] : {std::pair{120, 40}, {40, 15}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    model.Push(Reply::SSE({ContentEvent(reply, "assistant")}));
    auto pane = OpenChat(w, h);
    pane->Type("付款");
    pane->Keys({"Enter"});
    ASSERT_TRUE(pane->WaitFor("【扫码支付】", Ms(15000))) << pane->last();
    ASSERT_TRUE(pane->WaitFor(w >= 80 ? "3141592653" : "Esc 返回对话")) << pane->last();
    std::string s = pane->last();
    std::string joined;
    for (const auto& l : ScreenLines(s)) joined += base::Trim(l);
    EXPECT_THAT(joined, HasSubstr(url)) << s;
    if (w >= 80) {
      EXPECT_EQ(Count(s, "▄▀█ ▄█▀ █▄▀█"), 10u) << s;  // the whole drawing in the transcript
    } else {
      EXPECT_THAT(s, HasSubstr("终端太矮，二维码需要")) << s;  // in the panel, too short for it
      EXPECT_THAT(s, Not(HasSubstr("█▄▀█")));
    }
  }
}

TEST_F(ChatLayout, EscAfterTheOrderWasCreatedLeavesTheOrderLineAndDropsTheQueue) {
  PushOrderCalls(model);
  model.Push(Reply::Hang());
  auto pane = OpenChat(80, 24);
  pane->Type("在国贸店帮我下单一杯拿铁");
  pane->Keys({"Enter"});
  ASSERT_TRUE(WaitRequests(model, 5)) << pane->Capture();
  const std::string order_id = CreateResult(model.Requests()[4], "orderId");
  ASSERT_FALSE(order_id.empty());
  ASSERT_TRUE(pane->WaitFor("模型推理中…  Esc 取消")) << pane->last();

  // Enter during the turn queues the line under the spinner.
  pane->Type("再来一杯美式");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("等待发送：再来一杯美式")) << pane->last();

  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitFor("订单 " + order_id + " 已创建（待支付）")) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("已取消本次请求"));
  EXPECT_THAT(s, Not(HasSubstr("等待发送")));
  EXPECT_THAT(s, Not(HasSubstr("Esc 取消")));
  ExpectColumn(s, 80, 24);

  // The next turn tells the model about it.
  model.Push(Reply::SSE({ContentEvent("好的。", "assistant")}));
  pane->Type("我的订单呢");
  pane->Keys({"Enter"});
  ASSERT_TRUE(WaitRequests(model, 6)) << pane->Capture();
  EXPECT_THAT(model.Requests()[5].body, HasSubstr(order_id));
  EXPECT_EQ(model.Pending(), 0u);
}

TEST_F(ChatLayout, TheMouseIsReportedOnlyWhileTheLinkIsOnScreen) {
  auto pane = OpenChat(80, 24);
  // The start screen shows the welcome link: clicks (no motion) are reported, and the footer says
  // how to select.
  EXPECT_EQ(pane->Format("#{mouse_standard_flag}#{mouse_button_flag}#{mouse_all_flag}"), "100");
  EXPECT_THAT(pane->last(), HasSubstr("Shift+拖动可选择文字"));
  std::string out = pane->dir() + "/pane-output";
  pane->PipeTo(out);
  for (int i = 0; i < 3; ++i) model.Push(Reply::SSE({ContentEvent(MenuReply(), "assistant")}));
  for (int i = 0; i < 3; ++i) {
    pane->Type("推荐 " + std::to_string(i));
    pane->Keys({"Enter"});
    ASSERT_TRUE(WaitRequests(model, static_cast<size_t>(i + 1)));
    ASSERT_TRUE(pane->WaitFor("推荐 " + std::to_string(i))) << pane->last();
  }
  ASSERT_TRUE(pane->WaitGone("Shift+拖动可选择文字")) << pane->last();
  // The conversation has pushed the guide away: no mouse reports at all, and never motion.
  EXPECT_EQ(pane->Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_all_flag}"), "000");
  pane->PipeTo("");
  std::string bytes = testing::ReadFileOrEmpty(out);
  EXPECT_EQ(bytes.find("\x1b[?1002h"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[?1003h"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[?1000l"), std::string::npos);
  EXPECT_EQ(pane->Format("#{alternate_on}"), "1");
}

}  // namespace
}  // namespace zumira::chat
