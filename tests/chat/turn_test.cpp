// Chat turns in the full-screen chat: the spinner and streamed reasoning while the model answers,
// a reply with a table, an order whose payment link becomes a QR block that scans, a failed
// request, and Esc cancelling a slow one while typing goes on: the built binary in tmux.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/strings.h"
#include "chat/chat_session.h"
#include "e2e/qr_scan.h"
#include "testing/sanitizers.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::ReasoningEvent;
using fakes::Reply;
using fakes::ToolCallEvent;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

bool HasSpinner(const std::string& screen) {
  for (const char* f : kSpinnerFrames) {
    if (screen.find(std::string(f) + " ") != std::string::npos) return true;
  }
  return false;
}

using ChatTurn = ChatSuite;

TEST_F(ChatTurn, SpinnerReasoningThenAReplyWithATable) {
  // Each event waits a while, so the screen can be read between them.
  model.Push(Reply::SSE({ReasoningEvent("先查一下菜单里的价格"), ContentEvent("价格如下：\n\n", "assistant"),
                         ContentEvent("| 饮品 | 价格 |\n|---|---|\n| 拿铁 | 25 |\n| 美式 | 20 |\n")})
                 .Delay(Ms(900)));
  auto pane = OpenChat(100, 50);
  pane->Type("拿铁多少钱");
  pane->Keys({"Enter"});

  ASSERT_TRUE(pane->WaitFor("推理 ·")) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, HasSubstr("先查一下菜单里的价格"));
  EXPECT_TRUE(HasSpinner(s)) << s;
  EXPECT_THAT(s, HasSubstr("你 ·\n 拿铁多少钱"));
  // The spinner turns: another frame within a few ticks.
  std::string frame = s.substr(s.find("推理 ·"));
  bool turned = false;
  for (int i = 0; i < 40 && !turned; ++i) {
    std::this_thread::sleep_for(Ms(50));
    std::string now = pane->Capture();
    size_t at = now.find("推理 ·");
    turned = at != std::string::npos && now.substr(at) != frame && HasSpinner(now);
  }
  EXPECT_TRUE(turned) << "the spinner did not move: " << frame;

  ASSERT_TRUE(pane->WaitFor("Zumira ·\n")) << pane->last();
  ASSERT_TRUE(pane->WaitGone("⠋ ", Ms(3000)) || !HasSpinner(pane->Capture()));
  s = pane->Capture();
  EXPECT_FALSE(HasSpinner(s)) << s;
  EXPECT_THAT(s, HasSubstr("价格如下："));
  // The table drawn with borders: each row's cells on one line, no Markdown pipes left.
  int latte = RowOf(s, "│ 拿铁"), americano = RowOf(s, "│ 美式");
  auto lines = ScreenLines(s);
  ASSERT_GE(latte, 0) << s;
  ASSERT_GT(americano, latte) << s;
  EXPECT_THAT(lines[latte], HasSubstr("25"));
  EXPECT_THAT(lines[americano], HasSubstr("20"));
  EXPECT_THAT(s, Not(HasSubstr("|---|")));
  EXPECT_THAT(s, Not(HasSubstr("| 拿铁 |")));
  // The reasoning stays with the reply.
  EXPECT_THAT(s, HasSubstr("先查一下菜单里的价格"));
  EXPECT_EQ(model.Requests().size(), 1u);
}

TEST_F(ChatTurn, AnOrderShowsAPaymentQRThatScansToItsLink) {
  PushOrderCalls(model);
  model.Push(Reply::SSE({ContentEvent("已为你下单：拿铁（中杯/热）1 杯，请扫码支付。", "assistant")}));
  auto pane = OpenChat(100, 90);
  pane->Type("在国贸店帮我下单一杯拿铁");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("【扫码支付】", Ms(20000))) << pane->last();
  ASSERT_TRUE(pane->WaitFor("已为你下单")) << pane->last();
  ASSERT_EQ(model.Requests().size(), 5u);

  // The link the sandbox returned for the order.
  auto body = nlohmann::json::parse(model.Requests()[4].body, nullptr, false);
  std::string pay_url;
  for (const auto& m : body["messages"]) {
    if (m.value("role", "") != "tool") continue;
    auto result = nlohmann::json::parse(m.value("content", ""), nullptr, false);
    if (result.is_object() && result.contains("data") && result["data"].is_object() &&
        result["data"].contains("payOrderUrl")) {
      pay_url = result["data"]["payOrderUrl"];
    }
  }
  ASSERT_FALSE(pay_url.empty()) << model.Requests()[4].body;

  std::string s = pane->Capture();
  EXPECT_EQ(Count(s, "【扫码支付】"), 1u);
  EXPECT_EQ(Count(s, pay_url), 1u) << "the link under the drawing";
  auto lines = ScreenLines(s);
  int marker = RowOf(s, "【扫码支付】");
  std::vector<std::string> qr;
  for (size_t i = static_cast<size_t>(marker) + 1; i < lines.size(); ++i) {
    if (base::IsBlank(lines[i])) {
      if (qr.empty()) continue;
      break;
    }
    if (lines[i].find(pay_url) != std::string::npos) break;
    qr.push_back(lines[i]);
  }
  EXPECT_GT(qr.size(), 10u) << s;
  EXPECT_EQ(e2e::DecodeQR(qr, pane->dir()), pay_url) << s;
}

TEST_F(ChatTurn, AFailedRequestRemovesTheMessageAndShowsTheErrorInRed) {
  model.Push(Reply::JSON(500, fakes::ErrorBody("the kitchen is on fire", "server_error")));
  auto pane = OpenChat(100, 40);
  pane->Type("来一杯美式");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("the kitchen is on fire", Ms(15000))) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, Not(HasSubstr("来一杯美式")));
  EXPECT_THAT(s, Not(HasSubstr("你 ·")));
  EXPECT_FALSE(HasSpinner(s)) << s;
  bool red = false;
  for (const auto& line : pane->Lines(true)) {
    if (line.find("the kitchen is on fire") != std::string::npos)
      red = line.find("38;2;239;68;68") != std::string::npos;
  }
  EXPECT_TRUE(red) << pane->Capture(true);
  // The chat goes on: the next turn works and clears the line.
  model.Push(Reply::SSE({ContentEvent("好的，美式一杯。", "assistant")}));
  pane->Type("再试一次");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("好的，美式一杯。")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("the kitchen is on fire")));
}

TEST_F(ChatTurn, TypingDuringATurnQueuesAndEscCancels) {
  model.Push(Reply::Hang());
  auto pane = OpenChat(100, 40);
  pane->Type("第一句话");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("模型推理中…  Esc 取消")) << pane->last();

  // Typing goes into the input and the slash panel stays hidden; Enter queues the line.
  pane->Type("/me");
  ASSERT_TRUE(pane->WaitFor("→ /me")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("指令候选（非输入框）")));
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("等待发送：/me")) << pane->last();
  std::string s = pane->last();
  EXPECT_THAT(s, Not(HasSubstr("→ /me")));
  EXPECT_EQ(Count(s, "你 ·"), 1u) << s;

  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitFor("已取消本次请求")) << pane->last();
  s = pane->last();
  EXPECT_THAT(s, Not(HasSubstr("第一句话")));
  EXPECT_THAT(s, Not(HasSubstr("模型推理中…")));
  EXPECT_THAT(s, Not(HasSubstr("等待发送")));
  EXPECT_FALSE(HasSpinner(s)) << s;
  bool red = false;
  for (const auto& line : pane->Lines(true)) {
    if (line.find("已取消本次请求") != std::string::npos) red = line.find("38;2;239;68;68") != std::string::npos;
  }
  EXPECT_TRUE(red) << pane->Capture(true);
  // The input works on: the panel offers /menu.
  pane->Type("/me");
  ASSERT_TRUE(pane->WaitFor("› /menu")) << pane->last();
  EXPECT_FALSE(pane->Dead());
}

// CPU seconds a process has used so far (user and system), -1 when it cannot be read.
double ProcessCpuSeconds(const std::string& pid, bool user_only = false) {
  std::string stat = testing::ReadFileOrEmpty("/proc/" + pid + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  auto fields = base::Fields(stat.substr(close + 1));
  if (fields.size() < 13) return -1;  // state is the first field after the name; utime the 12th
  return (std::stod(fields[11]) + (user_only ? 0 : std::stod(fields[12]))) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program's process: the only child of the pane's shell.
std::string ProgramPid(Tmux& pane) {
  std::string shell = pane.Format("#{pane_pid}");
  std::string children = testing::ReadFileOrEmpty("/proc/" + shell + "/task/" + shell + "/children");
  return base::Trim(children);
}

TEST_F(ChatTurn, TwelveMegabytesOfStreamedReasoningCostLittleCpu) {
  // 100 bytes a chunk, Chinese and words, 12 MB in all.
  std::string chunk = "先确认门店与饮品，再核对规格。";
  while (chunk.size() < 100) chunk += "ab ";
  chunk.resize(100);
  std::vector<std::string> events((12u << 20) / chunk.size(), ReasoningEvent(chunk));
  events.push_back(ContentEvent("想好了：一杯拿铁。", "assistant"));
  model.Push(Reply::SSE(events));
  auto pane = OpenChat(100, 30);
  std::string pid = ProgramPid(*pane);
  ASSERT_FALSE(pid.empty());
  double before = ProcessCpuSeconds(pid);
  double user_before = ProcessCpuSeconds(pid, true);
  ASSERT_GE(before, 0);
  pane->Type("想想");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("想好了：一杯拿铁。", Ms(120000))) << pane->last();
  // The program's own work is its user time; the system time is mostly the loopback transfer of
  // the fake's 125,000 separate writes, which grows with the machine's load.
  double used = ProcessCpuSeconds(pid) - before;
  double user = ProcessCpuSeconds(pid, true) - user_before;
  RecordProperty("cpu_seconds", std::to_string(used));
  RecordProperty("user_cpu_seconds", std::to_string(user));
#ifdef ZUMIRA_TEST_ASAN
  EXPECT_LT(user, 20.0);
#else
  EXPECT_LT(user, 2.0);
  EXPECT_LT(used, 5.0);
#endif
  // Esc answers at once after all that.
  pane->Type("再想想");
  model.Push(Reply::Hang());
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("Esc 取消")) << pane->last();
  pane->Keys({"Escape"});
  EXPECT_TRUE(pane->WaitFor("已取消本次请求", Ms(2000))) << pane->last();
}

}  // namespace
}  // namespace zumira::chat
