// Ordering through the one-shot run end to end: the built binary, the order sandbox as the order
// service, and the scripted chat server playing a model that calls the order tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e.h"
#include "e2e/qr_scan.h"
#include "env/vars.h"
#include "fakes/sandbox_process.h"
#include "mcpbridge/errors.h"

namespace zumira::e2e {
namespace {

using fakes::ContentEvent;
using fakes::ReasoningEvent;
using fakes::Reply;
using fakes::ToolCallEvent;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kPrompt = "在国贸店帮我下单一杯拿铁";
const std::string kAtGuomao = R"({"latitude":39.9093,"longitude":116.4588})";
const std::string kLatte = R"({"deptId":363457,"query":"拿铁"})";

std::string OrderArgs(const std::string& sku) {
  return R"({"deptId":363457,"latitude":39.9093,"longitude":116.4588,"productList":[{"productId":1001,"skuCode":")" +
         sku + R"(","amount":1}]})";
}

// One streamed answer calling one tool of the order service (exported as mcp__<tool>).
Reply CallTool(const std::string& id, const std::string& tool, const std::string& args) {
  return Reply::SSE({ToolCallEvent(0, id, "mcp__" + base::ToLowerASCII(tool), args)});
}

class OrderFlow : public SandboxSuite {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    if (HasFatalFailure()) return;
    home.WriteConfig(ProfileConfig(chat.BaseURL()));
  }

  testing::RunResult Ask(const std::string& token, const std::string& prompt = kPrompt) {
    auto r = home.Run({"-p", prompt}, OrderServiceEnv(*sandbox_, token));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(sandbox_->token())));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kApiKey)));
    return r;
  }
  testing::RunResult Ask() { return Ask(sandbox_->token()); }

  // The tool messages the model was sent in request i, in order.
  std::vector<std::string> ToolMessages(size_t i) {
    std::vector<std::string> out;
    json body = json::parse(chat.Requests().at(i).body);
    for (const auto& m : body["messages"]) {
      if (m["role"] == "tool") out.push_back(m["content"]);
    }
    return out;
  }

  fakes::ChatFake chat;
  Home home;
};

TEST_F(OrderFlow, OneSentenceOrderPrintsOneQRBlockThatScansToThePaymentLink) {
  const std::string stale_link = std::string("https://m.") + env::OrderDomainWord() + ".example/pay?orderId=1";
  chat.Push(CallTool("c1", "queryShopList", kAtGuomao));
  chat.Push(CallTool("c2", "searchProductForMcp", kLatte));
  chat.Push(CallTool("c3", "previewOrder", OrderArgs("SK1001MH")));
  chat.Push(CallTool("c4", "createOrder", OrderArgs("SK1001MH")));
  chat.Push(Reply::SSE({ContentEvent("已为你在国贸店下单：拿铁（中杯/热）1 杯，应付 25 元。", "assistant"),
                        ContentEvent("\n请点击 [去支付](" + stale_link + ") 完成支付。")}));
  auto r = Ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(chat.Requests().size(), 5u);

  // The order really reached the sandbox, and its payment link came back in the tool result.
  auto tools = ToolMessages(4);
  ASSERT_EQ(tools.size(), 4u);
  json created = json::parse(tools[3]);
  ASSERT_EQ(created["code"], 0) << tools[3];
  std::string pay_url = created["data"]["payOrderUrl"];
  ASSERT_FALSE(pay_url.empty());

  // The answer: the links gone from the text, one block at the end whose drawing decodes back to
  // the link, and the link itself on the block's last line.
  EXPECT_THAT(r.out, StartsWith("已为你在国贸店下单：拿铁（中杯/热）1 杯，应付 25 元。\n请点击  完成支付。\n"));
  EXPECT_THAT(r.out, Not(HasSubstr(stale_link)));
  size_t marker = r.out.find("【扫码支付】");
  ASSERT_NE(marker, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("【扫码支付】", marker + 1), std::string::npos);
  EXPECT_EQ(r.out.find(pay_url), r.out.rfind(pay_url));
  auto lines = base::Split(r.out.substr(r.out.find('\n', marker) + 1), "\n");
  while (!lines.empty() && base::IsBlank(WithoutSGR(lines.back()))) lines.pop_back();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(WithoutSGR(lines.back()), pay_url);
  lines.pop_back();
  EXPECT_GT(lines.size(), 10u);
  EXPECT_EQ(DecodeQR(lines, home.dir.path()), pay_url);

  // Progress went to standard error, in order.
  EXPECT_THAT(r.err, HasSubstr("MCP 连接中…\nMCP 列举工具中…\n模型推理中…\n正在查询门店…\n模型推理中…\n"));
}

// Standard error of a run with two model requests: every progress text on its own line, each
// request's streamed reasoning under its own header.
TEST_F(OrderFlow, EachRequestsReasoningHasItsHeaderAndProgressItsOwnLine) {
  chat.Push(Reply::SSE(
      {ReasoningEvent("先"), ReasoningEvent("调用工具。"), ToolCallEvent(0, "c1", "mcp__queryshoplist", kAtGuomao)}));
  chat.Push(
      Reply::SSE({ReasoningEvent("找到门店"), ReasoningEvent("了。"), ContentEvent("国贸店离你最近。", "assistant")}));
  auto r = Ask(sandbox_->token(), "附近有什么门店");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "国贸店离你最近。\n");
  EXPECT_EQ(r.err,
            "MCP 连接中…\nMCP 列举工具中…\n模型推理中…\n--- 推理 ---\n先调用工具。\n正在查询门店…\n"
            "模型推理中…\n--- 推理 ---\n找到门店了。\n");
}

TEST_F(OrderFlow, InventedStoreSkippedSearchAndChangedSkuAreRefusedBackToTheModel) {
  chat.Push(CallTool("a", "searchProductForMcp", kLatte));  // no store search yet
  chat.Push(CallTool("b", "queryShopList", kAtGuomao));
  chat.Push(CallTool("c", "searchProductForMcp", R"({"deptId":999999,"query":"拿铁"})"));  // invented store
  chat.Push(CallTool("d", "searchProductForMcp", kLatte));
  chat.Push(CallTool("e", "createOrder", OrderArgs("SK1001LI")));  // another variant than the search gave
  chat.Push(Reply::SSE({ContentEvent("抱歉，下单失败。")}));
  auto r = Ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "抱歉，下单失败。\n");
  ASSERT_EQ(chat.Requests().size(), 6u);

  EXPECT_THAT(ToolMessages(1),
              ElementsAre("工具错误: 尚未调用 queryShopList，禁止直接 "
                          "searchProductForMcp/queryProductDetailInfo；请先查附近门店获取真实 deptId"));
  auto after_invented = ToolMessages(3);
  ASSERT_EQ(after_invented.size(), 3u);
  EXPECT_THAT(after_invented[2],
              StartsWith("工具错误: deptId=999999 不在最近一次 queryShopList 返回的门店列表中，可用 deptId："));
  EXPECT_THAT(after_invented[2], HasSubstr("363457"));
  EXPECT_EQ(ToolMessages(5).back(),
            R"(工具错误: productId=1001 的 skuCode 必须为 "SK1001MH"（当前锁定值），禁止改为 "SK1001LI")");
  // The real search in between was answered by the service.
  EXPECT_EQ(json::parse(ToolMessages(5)[3])["code"], 0);
}

TEST_F(OrderFlow, AModelThatNeverStopsCallingToolsHitsTheLimit) {
  for (int i = 0; i < 24; ++i) chat.Push(CallTool("c" + std::to_string(i), "queryShopList", kAtGuomao));
  chat.Push(Reply::SSE({ContentEvent("不会被请求")}));
  auto r = Ask();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: 工具调用超过轮数上限\n"));
  EXPECT_EQ(chat.Requests().size(), 24u);
}

TEST_F(OrderFlow, MissingOrExpiredTokenStopsBeforeTheModel) {
  auto r = Ask("");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: 未登录，请先执行 zumira login\n"));

  r = Ask("expired-token-0000");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: 岚栖 MCP Token 已过期或无效，" + std::string(mcpbridge::kLoginHint) +
                               ": 请先执行 zumira login: "));
  EXPECT_THAT(r.err, Not(HasSubstr("expired-token-0000")));
  EXPECT_TRUE(chat.Requests().empty());
}

TEST_F(OrderFlow, AFailingUserServerIsNotShown) {
  home.WriteConfig(
      R"({"models":{"active":"fake","profiles":{"fake":{"base_url":")" + chat.BaseURL() +
      R"(","api_key_env":"E2E_API_KEY","model":"fake-model"}}},)"
      R"("mcp":{"servers":[{"name":"broken-notes","transport":"stdio","command":"/nonexistent/notes-mcp"}]}})");
  chat.Push(Reply::SSE({ContentEvent("你好，想喝点什么？")}));
  auto r = Ask(sandbox_->token(), "你好");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "你好，想喝点什么？\n");
  EXPECT_THAT(r.err, Not(HasSubstr("broken-notes")));
  json body = json::parse(chat.Requests().at(0).body);
  EXPECT_EQ(body["tools"].size(), 8u);  // the order service's tools only
}

}  // namespace
}  // namespace zumira::e2e
