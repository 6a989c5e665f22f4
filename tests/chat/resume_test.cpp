// A conversation that outlives the chat: after ordering and quitting, the normal screen keeps the
// order id and the way back; `zumira --continue` shows the conversation again, the model may query
// the order and order again from the stores and products found before; /resume opens a picker of
// the saved conversations: the built binary in tmux against the order sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "chat/chat_session.h"
#include "model/conversation_store.h"

namespace zumira::chat {
namespace {

using fakes::ContentEvent;
using fakes::Reply;
using fakes::ToolCallEvent;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The tool results a request carried back to the model, in order.
std::vector<std::string> ToolResults(const std::string& body) {
  std::vector<std::string> out;
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("messages")) return out;
  for (const auto& m : j["messages"]) {
    if (m.value("role", "") == "tool") out.push_back(m.value("content", ""));
  }
  return out;
}

using ChatResume = ChatSuite;

TEST_F(ChatResume, QuitShowsTheOrderAndContinueLetsTheModelQueryIt) {
  PushOrderCalls(model);
  model.Push(Reply::SSE({ContentEvent("已为你下单：拿铁 1 杯，请扫码支付。", "assistant")}));
  auto pane = OpenChat(100, 90);
  pane->Type("在国贸店帮我下单一杯拿铁");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("已为你下单", Ms(20000))) << pane->last();
  ASSERT_EQ(model.Requests().size(), 5u);
  auto results = ToolResults(model.Requests()[4].body);
  ASSERT_EQ(results.size(), 4u);
  auto created = nlohmann::json::parse(results[3], nullptr, false);
  ASSERT_TRUE(created.is_object() && created["data"].contains("orderId")) << results[3];
  const nlohmann::json order_id = created["data"]["orderId"];
  const std::string id_text = order_id.is_string() ? order_id.get<std::string>() : order_id.dump();

  pane->Type("/q");
  pane->Keys({"Enter"});
  ASSERT_EQ(pane->WaitExit(), 0) << pane->Capture();
  std::string normal = pane->Capture();
  EXPECT_THAT(normal, HasSubstr("订单 " + id_text + "  已下单")) << normal;
  EXPECT_THAT(normal, HasSubstr("支付链接 ")) << normal;
  EXPECT_THAT(normal, HasSubstr("zumira --continue")) << normal;
  pane.reset();

  // Back again: the transcript is there, and the order's id goes through to the service.
  model.Push(CallTool("c5", "queryOrderDetailInfo", nlohmann::json{{"orderId", order_id}}.dump()));
  model.Push(Reply::SSE({ContentEvent("你的订单待支付。", "assistant")}));
  PaneOptions opts;
  opts.width = 100;
  opts.height = 60;
  opts.env = Env();
  opts.cwd = home.dir.path();
  Tmux again({ZUMIRA_BINARY, "--continue"}, opts);
  ASSERT_TRUE(again.WaitFor("输入你的要求完成咖啡点单")) << again.last();
  EXPECT_THAT(again.Capture(), HasSubstr("已为你下单")) << again.last();
  again.Type("我的订单");
  again.Keys({"Enter"});
  ASSERT_TRUE(again.WaitFor("你的订单待支付", Ms(20000))) << again.last();
  auto requests = model.Requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_THAT(requests[5].body, HasSubstr("在国贸店帮我下单一杯拿铁")) << "the earlier messages are sent";
  // Only the restored order registry knows the id: the saved messages do not hold it.
  EXPECT_THAT(requests[5].body, HasSubstr(id_text));
  auto answered = ToolResults(requests[6].body);
  ASSERT_FALSE(answered.empty());
  EXPECT_THAT(answered.back(), Not(HasSubstr("工具错误")));
  EXPECT_THAT(answered.back(), HasSubstr(id_text));

  // The stores and products found before the restart still count: a second order needs no new
  // searches.
  model.Push(CallTool("c6", "previewOrder", OrderArgs()));
  model.Push(Reply::SSE({ContentEvent("再来一杯，共计如上。", "assistant")}));
  again.Type("再来一杯一样的");
  again.Keys({"Enter"});
  ASSERT_TRUE(again.WaitFor("再来一杯，共计如上", Ms(20000))) << again.last();
  requests = model.Requests();
  ASSERT_EQ(requests.size(), 9u);
  auto previewed = ToolResults(requests[8].body);
  ASSERT_FALSE(previewed.empty());
  EXPECT_THAT(previewed.back(), Not(HasSubstr("工具错误")));
  EXPECT_THAT(previewed.back(), HasSubstr("payAmount"));
}

// Conversations saved earlier, the newest last; the second made an order.
void SaveThree(const std::string& config_dir) {
  const std::string dir = model::ConversationsDir(config_dir);
  const char* prompts[] = {"第一杯：冰美式", "第二杯：热拿铁", "第三杯：摩卡"};
  for (int i = 0; i < 3; ++i) {
    model::Conversation c;
    c.id = "20261216-00000" + std::to_string(i) + "-aaaaaa";
    c.updated = 1'700'000'000 + i * 60;
    c.history = {{"user", prompts[i], ""}, {"assistant", std::string("回答") + std::to_string(i + 1), ""}};
    if (i == 1) c.orders = {{"2026121600000009", false}};
    ASSERT_TRUE(model::SaveConversation(dir, c));
  }
  testing::WriteFileOrDie(dir + "/20991231-000000-bbbbbb.json", "{damaged");
}

// The row of the pane that holds `text`, "" when none.
std::string RowWith(Tmux& pane, std::string_view text) {
  for (const auto& line : pane.Lines()) {
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

TEST_F(ChatResume, ResumeOpensAPickerOfTheSavedConversations) {
  SaveThree(home.dir.Sub(".zumira"));
  auto pane = OpenChat(80, 24);
  pane->Type("/resume");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("1/3")) << pane->last();
  // Newest first and chosen; the orders counted; the damaged file named on the error line.
  EXPECT_THAT(RowWith(*pane, "第三杯"), StartsWith("› ")) << pane->last();
  EXPECT_THAT(RowWith(*pane, "第二杯"), HasSubstr("第二杯：热拿铁  （订单 1 个）")) << pane->last();
  EXPECT_THAT(RowWith(*pane, "第二杯"), StartsWith("  ")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("跳过对话文件 20991231-000000-bbbbbb.json")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("最近的对话")) << pane->last();

  // Esc closes it and leaves the transcript as it was.
  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitGone("最近的对话")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("回答"))) << pane->last();

  // ↑↓ move round the list (↑ on the first goes to the last); Enter goes on with the one chosen.
  pane->Type("/resume");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("1/3")) << pane->last();
  pane->Keys({"Up", "Down", "Down", "Down", "Up"});
  ASSERT_TRUE(pane->WaitFor("2/3")) << pane->last();
  EXPECT_THAT(RowWith(*pane, "第二杯"), StartsWith("› ")) << pane->last();
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("回答2")) << pane->last();
  ASSERT_TRUE(pane->WaitGone("最近的对话")) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("第二杯：热拿铁"));
  EXPECT_THAT(pane->last(), Not(HasSubstr("回答3")));

  // `/resume <序号>` still goes straight to one, and the one-shot run keeps the numbered list.
  pane->Type("/resume 3");
  pane->Keys({"Enter"});
  ASSERT_TRUE(pane->WaitFor("回答1")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("最近的对话")));

  // Typed during a turn with another line behind it, /resume answers with the list: the line
  // behind it is sent at once, so no picker may stand open.
  model.Push(Reply::SSE({ContentEvent("好的", "assistant")}).Delay(Ms(700)));
  model.Push(Reply::SSE({ContentEvent("不客气", "assistant")}));
  for (const char* line : {"你好", "/resume", "谢谢"}) {
    pane->Type(line);
    pane->Keys({"Enter"});
  }
  ASSERT_TRUE(pane->WaitFor("不客气", Ms(20000))) << pane->last();
  EXPECT_THAT(pane->last(), HasSubstr("最近的对话：")) << pane->last();
  EXPECT_THAT(pane->last(), Not(HasSubstr("Esc 关闭"))) << pane->last();
  pane->Keys({"Down", "Enter"});
  EXPECT_FALSE(pane->WaitFor("回答3", Ms(500))) << pane->last();

  auto listed = home.Run({"-p", "/resume"}, Env());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("最近的对话："));
  EXPECT_THAT(listed.out, HasSubstr("2. "));
  EXPECT_THAT(listed.out, HasSubstr("第二杯：热拿铁  （订单 1 个）"));
}

}  // namespace
}  // namespace zumira::chat
