// The tool loop against in-memory model and tool fakes: message list, tool routing, guard and
// registry refusals as tool messages, nudges, the request limit and the payment block.
#include "model/tool_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include <nlohmann/json.hpp>

#include "env/vars.h"
#include "model/order_registry.h"
#include "model/payqr.h"

namespace zumira::model {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

toolCallPart Call(std::string id, std::string name, std::string args) {
  return toolCallPart{std::move(id), "function", toolCallFunction{std::move(name), std::move(args)}};
}
// The role is left empty on purpose of the data, yet later requests show such a message with role
// "assistant", so the loop does not depend on the model's reply naming one.
assistantMessage Calls(std::vector<toolCallPart> calls) { return assistantMessage{"", "", "", std::move(calls)}; }
assistantMessage Answer(std::string content, std::string reasoning = "") {
  return assistantMessage{"assistant", std::move(content), std::move(reasoning), {}};
}
// A payment page of the order service's own web domain.
std::string PayPage(const std::string& tail) {
  // An https page on a subdomain of the order domain, so isTrustedPayLink accepts it and the loop
  // may draw it when it comes from the order service.
  return std::string("https://m.") + env::OrderDomainWord() + ".example/pay/" + tail;
}
// Wraps data in a success envelope. The argument is inserted as raw JSON, so a string value must
// bring its own quotes, and "true" or "null" become the literals.
std::string OK(const std::string& data) { return R"({"code":0,"success":true,"data":)" + data + "}"; }

// What reached a tool session after routing: the session index, the MCP name and the argument
// text. Calls refused by the loop leave no entry.
struct ToolCallSeen {
  size_t session;
  std::string name, args;
};

// Scripted model answers (the last one repeats) and tools answered by a table of MCP names.
struct Harness {
  // Taken from the front, one per model request. Once it is empty, forever is repeated if set, and
  // otherwise the request fails with "no scripted answer", which several tests use to end a turn
  // with an error.
  std::deque<assistantMessage> answers;
  std::optional<assistantMessage> forever;
  std::vector<json> bodies;
  std::vector<ToolCallSeen> calls;
  std::vector<std::string> progress;
  // Keyed by MCP name, such as queryShopList, not by the exported name the model uses. A name
  // without an entry answers with an error.
  std::map<std::string, mcpbridge::ToolResult> results;

  // Maps the exported name to a session index and an MCP name. Session 0 plays the order service
  // and session 1 an unrelated server.
  toolRoutes routes = {
      {"mcp__queryshoplist", {0, "queryShopList"}},
      {"mcp__searchproductformcp", {0, "searchProductForMcp"}},
      {"mcp__previeworder", {0, "previewOrder"}},
      {"mcp__createorder", {0, "createOrder"}},
      {"mcp__queryorderdetailinfo", {0, "queryOrderDetailInfo"}},
      {"mcp__cancelorder", {0, "cancelOrder"}},
      {"notes__save", {1, "save"}},
  };
  // Fewer tools than there are routes. Scripted answers still call the others, because the loop
  // finds a tool through routes and not through the definitions sent to the model.
  std::vector<chatToolDef> defs = {{"function", {"mcp__queryshoplist", "门店", R"({"type":"object"})"}},
                                   {"function", {"notes__save", "", R"({"type":"object","properties":{}})"}}};

  // The callbacks capture this, so the harness must stay in place until the loop returns.
  toolLoopIO io() {
    toolLoopIO io;
    io.ask = [this](const std::string& body) -> base::Result<assistantMessage> {
      // The parse throws on malformed text, so every request made in these tests is also checked
      // to be valid JSON.
      bodies.push_back(json::parse(body));
      if (!answers.empty()) {
        auto a = answers.front();
        answers.pop_front();
        return a;
      }
      if (forever) return *forever;
      return base::Fail("no scripted answer");
    };
    io.call = [this](size_t session, std::string_view name, std::string_view args) {
      calls.push_back({session, std::string(name), std::string(args)});
      auto it = results.find(std::string(name));
      return it == results.end() ? mcpbridge::ToolResult{"", base::Error("no such tool")} : it->second;
    };
    // Decides whose results may supply a payment link: the same link is drawn from session 0 and
    // refused from session 1.
    io.order_service = [](size_t session) { return session == 0; };
    return io;
  }

  // Without a registry this is a one-shot run: nothing is known from earlier turns and the model
  // is not nudged.
  base::Result<Msg> Run(const std::vector<Msg>& history, OrderRegistry* registry = nullptr,
                        const std::string& system = "系统") {
    return runToolLoop(io(), {.model = "m1",
                              .system = system,
                              .history = history,
                              .defs = defs,
                              .routes = routes,
                              .progress = [this](std::string_view p) { progress.emplace_back(p); },
                              .registry = registry});
  }

  // The tool messages of the last request, in order.
  std::vector<std::string> ToolMessages() const {
    // Each request repeats the whole conversation, so the last body holds the tool messages of all
    // earlier rounds. At least one request must have been made.
    std::vector<std::string> out;
    for (const auto& m : bodies.back()["messages"]) {
      if (m["role"] == "tool") out.push_back(m["content"]);
    }
    return out;
  }
};

TEST(ToolLoop, RequestCarriesSystemPolicyHistoryAndTools) {
  // The system text is trimmed and joined to the policy by an empty line. In the second case
  // nothing remains after trimming, and the policy stands alone without a leading gap.
  for (auto [system, want] : std::vector<std::pair<std::string, std::string>>{
           {" 你是点单助手\n", std::string("你是点单助手\n\n") + kToolPolicyText}, {" \n", kToolPolicyText}}) {
    Harness h;
    h.answers = {Answer("好的", "想")};
    auto got = h.Run({{"user", "你好", ""}, {"assistant", "在", "r0"}, {"user", "来杯咖啡", ""}}, nullptr, system);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, (Msg{"assistant", "好的", "想"}));
    ASSERT_EQ(h.bodies.size(), 1u);
    const json& b = h.bodies[0];
    EXPECT_EQ(b["model"], "m1");
    EXPECT_EQ(b["tool_choice"], "auto");
    EXPECT_EQ(b["tools"].size(), 2u);
    EXPECT_EQ(b["tools"][1]["function"]["name"], "notes__save");
    EXPECT_EQ(b["messages"][0], (json{{"role", "system"}, {"content", want}}));
    // Reasoning from an earlier assistant turn is sent back with the message.
    EXPECT_EQ(b["messages"][2], (json{{"role", "assistant"}, {"content", "在"}, {"reasoning_content", "r0"}}));
    // One system message and the three from the history.
    EXPECT_EQ(b["messages"].size(), 4u);
    EXPECT_EQ(h.progress, std::vector<std::string>{"模型推理中…"});
  }
}

TEST(ToolLoop, OneSentenceOrderEndsWithOneBlockForTheCreatedOrder) {
  Harness h;
  const std::string pay = PayPage("900001");
  h.results["queryShopList"] = {OK(R"([{"deptId":101,"deptName":"国贸店"}])"), std::nullopt};
  h.results["searchProductForMcp"] = {OK(R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"}])"),
                                      std::nullopt};
  h.results["previewOrder"] = {OK(R"({"totalPrice":"18.00"})"), std::nullopt};
  h.results["createOrder"] = {OK(R"({"orderId":"900001","payOrderUrl":")" + pay + R"("})"), std::nullopt};
  // The shop, product and SKU repeat what the two searches return. Any other value would be
  // refused by the guard before it reached the session.
  const std::string order = R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-A","amount":1}]})";
  h.answers = {
      Calls({Call("c1", "mcp__queryshoplist", R"({"latitude":39.9,"longitude":116.4})")}),
      Calls({Call("c2", "mcp__searchproductformcp", R"({"deptId":101,"query":"拿铁"})")}),
      Calls({Call("c3", "mcp__previeworder", order), Call("c4", "mcp__createorder", order)}),
      Answer("已下单，请点击 [支付](" + pay + ")"),
  };
  auto got = h.Run({{"user", "在国贸店下单一杯拿铁", ""}});
  ASSERT_TRUE(got) << got.error().message();
  // The expected text is built with the function the loop should use, so this test fixes which
  // link is drawn and leaves the look of the block to the payqr tests.
  EXPECT_EQ(got->Content, appendPayQRBlocks("已下单，请点击 [支付](" + pay + ")", {pay}));
  EXPECT_THAT(got->Content, ::testing::StartsWith("已下单，请点击\n\n【扫码支付】\n"));

  // MCP names (not exported names) and the model's argument text reach the session.
  ASSERT_EQ(h.calls.size(), 4u);
  EXPECT_EQ(h.calls[0].name, "queryShopList");
  EXPECT_EQ(h.calls[3].name, "createOrder");
  EXPECT_EQ(h.calls[3].args, order);
  // The assistant's tool calls precede their answers, one tool message per call id.
  const json& msgs = h.bodies.back()["messages"];
  // System and user make 2, the three assistant messages with calls make 3, and their tool answers
  // make 4. The last assistant message is therefore number 6, with its two answers at 7 and 8. The
  // final answer ends the loop and is in no request.
  ASSERT_EQ(msgs.size(), 2u + 3 + 4);
  EXPECT_EQ(msgs[6]["role"], "assistant");
  EXPECT_EQ(msgs[6]["tool_calls"].size(), 2u);
  EXPECT_EQ(msgs[7], (json{{"role", "tool"}, {"content", h.results["previewOrder"].Text}, {"tool_call_id", "c3"}}));
  EXPECT_EQ(msgs[8]["tool_call_id"], "c4");
  // One line per model request and one per tool call, four of each, in the order they happen.
  EXPECT_THAT(h.progress, ElementsAre("模型推理中…", "正在查询门店…", "模型推理中…", "正在查询菜单…", "模型推理中…",
                                      "正在预览订单…", "正在创建订单…", "模型推理中…"));
}

TEST(ToolLoop, RefusalsAndFailuresBecomeToolMessagesAndTheLoopGoesOn) {
  Harness h;
  h.results["queryShopList"] = {OK(R"([{"deptId":101,"deptName":"国贸店"}])"), std::nullopt};
  h.results["searchProductForMcp"] = {OK(R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"}])"),
                                      std::nullopt};
  // Both a text and an error are given. The model is told about the error alone, so a partial
  // result cannot pass for a complete one.
  h.results["save"] = {"half written", base::Error("disk full")};
  // Calls in one answer run in order, and each sees what the earlier ones found. Call a is refused
  // because no shop list exists yet. Call d then fetches it, so e is refused for naming a shop
  // outside the list while f, for shop 101, goes through. Call g has the right product but another
  // SKU than the search returned.
  h.answers = {
      Calls({Call("a", "mcp__searchproductformcp", R"({"deptId":101})"), Call("b", "nope__tool", "{}"),
             Call("c", "notes__save", "{}")}),
      Calls({Call("d", "mcp__queryshoplist", "{}"), Call("e", "mcp__searchproductformcp", R"({"deptId":777})"),
             Call("f", "mcp__searchproductformcp", R"({"deptId":101})")}),
      Calls({Call("g", "mcp__createorder", R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-B"}]})")}),
      Answer("抱歉"),
  };
  auto got = h.Run({{"user", "下单", ""}});
  ASSERT_TRUE(got) << got.error().message();
  // Seven calls and seven messages: a refusal is answered under its call like a result, and the
  // texts name the values that would be accepted, so the model can correct itself.
  EXPECT_THAT(h.ToolMessages(),
              ElementsAre("工具错误: 尚未调用 queryShopList，禁止直接 "
                          "searchProductForMcp/queryProductDetailInfo；请先查附近门店获取真实 deptId",
                          "未知工具: nope__tool", "工具错误: disk full", h.results["queryShopList"].Text,
                          "工具错误: deptId=777 不在最近一次 queryShopList 返回的门店列表中，可用 deptId：101",
                          h.results["searchProductForMcp"].Text,
                          R"(工具错误: productId=5001 的 skuCode 必须为 "SKU-A"（当前锁定值），禁止改为 "SKU-B")"));
  // Refused calls never reached a session.
  std::vector<std::string> reached;
  for (const auto& c : h.calls) reached.push_back(c.name);
  EXPECT_THAT(reached, ElementsAre("save", "queryShopList", "searchProductForMcp"));
  // The first call that got through was notes__save, which is routed to session 1. The guard's
  // demand for a shop list does not hold it back.
  EXPECT_EQ(h.calls[0].session, 1u);
}

TEST(ToolLoop, TheGuardGoesOnFromWhatTheConversationKnows) {
  const std::string shops = OK(R"([{"deptId":101,"deptName":"国贸店"}])");
  const std::string products = OK(R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"}])");
  const std::string order = R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-A","amount":1}]})";
  OrderRegistry reg;
  {
    // A turn that fails after the searches still leaves what they found with the conversation.
    Harness h;
    h.results["queryShopList"] = {shops, std::nullopt};
    h.results["searchProductForMcp"] = {products, std::nullopt};
    h.answers = {Calls({Call("a", "mcp__queryshoplist", "{}")}),
                 Calls({Call("b", "mcp__searchproductformcp", R"({"deptId":101,"query":"拿铁"})")})};
    // The script has two answers, so the third model request fails and ends the turn with an error
    // after both searches have run.
    ASSERT_FALSE(h.Run({{"user", "国贸店的拿铁", ""}}, &reg));
    ASSERT_EQ(reg.guardKnown().shops.size(), 1u);
    EXPECT_EQ(reg.guardKnown().shops.at(101).deptName, "国贸店");
    EXPECT_EQ(reg.guardKnown().productsByDept.at(101).at(5001).skuCode, "SKU-A");
  }
  // The next turn may order at once; without the conversation's knowledge the same call is refused.
  for (bool with_registry : {true, false}) {
    Harness h;
    h.results["previewOrder"] = {OK(R"({"totalPrice":"18.00"})"), std::nullopt};
    h.answers = {Calls({Call("p", "mcp__previeworder", order)}), Answer("共 18 元")};
    ASSERT_TRUE(h.Run({{"user", "就要这个", ""}}, with_registry ? &reg : nullptr));
    if (with_registry) {
      EXPECT_THAT(h.ToolMessages(), ElementsAre(h.results["previewOrder"].Text));
    } else {
      EXPECT_THAT(
          h.ToolMessages(),
          ElementsAre(
              "工具错误: 尚未有门店列表，请先调用 queryShopList 并由用户确认门店后再 previewOrder/createOrder"));
    }
  }
  // A new store search replaces what was known.
  Harness h;
  h.results["queryShopList"] = {OK(R"([{"deptId":202,"deptName":"望京店"}])"), std::nullopt};
  h.answers = {Calls({Call("a", "mcp__queryshoplist", "{}")}), Answer("望京店")};
  ASSERT_TRUE(h.Run({{"user", "换个门店", ""}}, &reg));
  // The shop found in the first turn is gone, not merged with the new one. Its products go as
  // well, since a SKU learned for shop 101 says nothing about shop 202. A new product search is
  // needed before ordering.
  EXPECT_EQ(reg.guardKnown().shops.size(), 1u);
  EXPECT_TRUE(reg.guardKnown().shops.contains(202));
  EXPECT_TRUE(reg.guardKnown().productsByDept.empty());
}

// The limit counts model requests, not tool calls. With a model that asks for one tool each time
// there is one call fewer than there are requests.
TEST(ToolLoop, AModelThatNeverStopsCallingToolsHitsTheLimit) {
  Harness h;
  h.results["save"] = {"ok", std::nullopt};
  h.forever = Calls({Call("x", "notes__save", "{}")});
  auto got = h.Run({{"user", "记下来", ""}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "工具调用超过轮数上限");
  EXPECT_EQ(h.bodies.size(), static_cast<size_t>(kMaxToolRounds));
  // The calls of the last answer are not run: no request would carry their results.
  EXPECT_EQ(h.calls.size(), static_cast<size_t>(kMaxToolRounds - 1));
}

TEST(ToolLoop, ModelErrorsAndBadSchemasEndTheCall) {
  Harness h;  // no scripted answer: the model request fails
  // An error from the model request is returned with its own message, unlike a tool error, which
  // goes back to the model as text.
  auto got = h.Run({{"user", "hi", ""}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "no scripted answer");

  Harness bad;
  // The schema is not valid JSON. It fails while the request is being built, so no body is
  // recorded, the scripted answer stays unused, and the message names the tool to look for.
  bad.defs.push_back({"function", {"x__y", "", "{not json"}});
  bad.answers = {Answer("never")};
  got = bad.Run({{"user", "hi", ""}});
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().message(), HasSubstr("x__y"));
  EXPECT_TRUE(bad.bodies.empty());
}

// A nudge is a system message starting with 【CLI】, added when the user's words ask for an order
// tool and the model answers without having run it. The four scenarios cover no registry, a model
// that never obeys, a query followed by a cancellation, and a query that is refused each time.
TEST(ToolLoop, NudgesOnlyWithARegistryUntilTheToolReallyRan) {
  // The wording used when neither the user nor the registry supplies an order id. It tells the
  // model to ask for one; with an id known, the nudge names it in the call instead.
  const std::string detail_no_id =
      "【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo，禁止根据对话记忆编造订单状态；用户未提供 "
      "orderId 时请向用户索要。";
  {
    // One-shot run: no registry, no nudge.
    Harness h;
    h.answers = {Answer("你的订单很好")};
    ASSERT_TRUE(h.Run({{"user", "我的订单", ""}}));
    EXPECT_EQ(h.bodies.size(), 1u);
  }
  {
    // A model that never calls a tool for "我的订单" is nudged on every round until the limit.
    Harness h;
    OrderRegistry reg;
    h.forever = Answer("你的订单很好");
    auto got = h.Run({{"user", "我的订单", ""}}, &reg);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "工具调用超过轮数上限");
    ASSERT_EQ(h.bodies.size(), static_cast<size_t>(kMaxToolRounds));
    const json& last = h.bodies.back()["messages"];
    // System and user make 2, and each round but the last adds one message. That message is the
    // nudge, so the answer that caused it is not kept in the conversation, and the model does not
    // see its own unsupported claim again.
    EXPECT_EQ(last.size(), 2u + kMaxToolRounds - 1);
    EXPECT_EQ(last.back(), (json{{"role", "system"}, {"content", detail_no_id}}));
  }
  {
    // The id in the user's words wins over the registry's; once the detail was queried the cancel
    // nudge follows, and once cancelled the answer ends the call.
    Harness h;
    OrderRegistry reg;
    reg.ingestCreate("111111");
    // The service reports a failure here, but the tool did run without a transport error. That is
    // enough to satisfy the detail nudge, so the loop moves on to the cancellation.
    h.results["queryOrderDetailInfo"] = {R"({"code":500,"success":false})", std::nullopt};
    h.results["cancelOrder"] = {OK("true"), std::nullopt};
    // Each plain answer draws one nudge and the following call satisfies it. The cancel call names
    // 111111 although the nudge asked for 222222, and it still counts: what matters is that the
    // tool ran, not which id it was given.
    h.answers = {Answer("好"), Calls({Call("q", "mcp__queryorderdetailinfo", R"({"orderId":"222222"})")}), Answer("好"),
                 Calls({Call("c", "mcp__cancelorder", R"({"orderId":"111111"})")}), Answer("已取消")};
    auto got = h.Run({{"user", "取消我的订单 订单号 222222", ""}}, &reg);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Content, "已取消");
    std::vector<std::string> nudges;
    for (const auto& m : h.bodies.back()["messages"]) {
      // The prompt at the top is a system message too, so nudges are told apart by their prefix.
      if (m["role"] == "system" && m["content"].get<std::string>().starts_with("【CLI】"))
        nudges.push_back(m["content"]);
    }
    EXPECT_THAT(
        nudges,
        ElementsAre(
            R"(【CLI】用户要查询订单详情。你必须在本轮调用 queryOrderDetailInfo(orderId="222222")，仅可依据该工具返回展示；禁止使用已取消订单或历史对话中的旧状态作答。)",
            R"(【CLI】用户要取消订单。你必须在本轮调用 cancelOrder(orderId="222222")。)"));
    // The registry learns of the cancellation from the call's arguments and result, which marks
    // order 111111, the one created above.
    EXPECT_TRUE(reg.orders()[0].cancelled);
  }
  {
    // A detail query refused by the registry does not count: the nudge names the current order
    // and a model that insists on the cancelled one ends at the limit.
    Harness h;
    OrderRegistry reg;
    reg.ingestCreate("111111");
    reg.ingestCreate("222222");
    // After this the newest order is cancelled, so 111111 becomes the current one again. That is
    // the id the nudge and the refusal below must name.
    reg.ingestCancel(R"({"orderId":"222222"})", OK("null"));
    h.forever = Calls({Call("q", "mcp__queryorderdetailinfo", R"({"orderId":"222222"})")});
    // Scripted answers are used before forever, so the first reply is plain text and triggers the
    // nudge, and each later reply is the refused query.
    h.answers = {Answer("猜一个")};
    auto got = h.Run({{"user", "查订单", ""}}, &reg);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "工具调用超过轮数上限");
    // Every query was stopped by the registry before it got to a session. If a refusal counted as
    // a run, the loop would accept the next answer without any order data.
    EXPECT_TRUE(h.calls.empty());
    const json& msgs = h.bodies.back()["messages"];
    // Index 2 follows the system and user messages, so this is the nudge caused by the first
    // answer.
    EXPECT_THAT(msgs[2]["content"].get<std::string>(), HasSubstr(R"(queryOrderDetailInfo(orderId="111111"))"));
    EXPECT_EQ(h.ToolMessages().back(), "工具错误: orderId=222222 已取消；查询当前订单请使用 orderId=111111");
  }
}

TEST(ToolLoop, PaymentLinksCreateOrderResetsOthersAppend) {
  // The order service's other tools append links; a createOrder result replaces what was
  // collected; only the last collected link is drawn.
  auto run = [](bool with_create) {
    Harness h;
    h.routes["mcp__link1"] = {0, "link1"};
    h.routes["mcp__link2"] = {0, "link2"};
    h.results["link1"] = {R"({"data":[{"pay_order_url":")" + PayPage("1") + R"("}]})", std::nullopt};
    h.results["link2"] = {R"({"payOrderUrl":")" + PayPage("2") + R"("})", std::nullopt};
    // The two searches are there for the guard, which would otherwise refuse createOrder. Their
    // results contain no link.
    h.results["queryShopList"] = {OK(R"([{"deptId":1,"deptName":"a"}])"), std::nullopt};
    h.results["searchProductForMcp"] = {OK(R"([{"productId":2,"skuCode":"S"}])"), std::nullopt};
    // Deliberately the same link as link1. Had it been added with appendUniquePayURLs, it would
    // have been dropped as a duplicate and link 2 would have stayed last. Drawing link 1 therefore
    // proves that the list was replaced.
    h.results["createOrder"] = {OK(R"({"orderId":"1","x":{"payOrderUrl":")" + PayPage("1") + R"("}})"), std::nullopt};
    std::vector<toolCallPart> calls = {Call("1", "mcp__link1", "{}"), Call("2", "mcp__link2", "{}"),
                                       Call("3", "mcp__queryshoplist", "{}"),
                                       Call("4", "mcp__searchproductformcp", R"({"deptId":1})")};
    if (with_create)
      calls.push_back(Call("5", "mcp__createorder", R"({"deptId":1,"productList":[{"productId":2,"skuCode":"S"}]})"));
    h.answers = {Calls(calls), Answer("付款")};
    auto got = h.Run({{"user", "付款", ""}});
    EXPECT_TRUE(got);
    return got ? got->Content : "";
  };
  // With createOrder the list goes from links 1 and 2 to link 1 alone. Without it, both stay and
  // link 2 is drawn as the last.
  EXPECT_EQ(run(true), appendPayQRBlocks("付款", {PayPage("1")}));
  EXPECT_EQ(run(false), appendPayQRBlocks("付款", {PayPage("2")}));
}

TEST(ToolLoop, PaymentLinksOnlyFromTheOrderServiceAndOnlyPaymentLinks) {
  // A link from another server, or one of the order service's that is no payment link, is never
  // drawn: the answer says in one line that it was refused.
  struct Case {
    // Where the result comes from and what the link looks like are judged separately. The second
    // row is a genuine payment page but comes from session 1, and the last two come from session 0
    // but fail the check on scheme or host.
    size_t session;
    std::string link, refused;
  } cases[] = {
      {1, "https://evil.attacker.example/pay", "已拒绝不可信的支付链接：evil.attacker.example"},
      {1, PayPage("7"), std::string("已拒绝不可信的支付链接：m.") + env::OrderDomainWord() + ".example"},
      {0, std::string("javascript:alert('") + env::OrderDomainWord() + "/pay')", "已拒绝不可信的支付链接：javascript:"},
      {0, std::string("https://") + env::OrderDomainWord() + ".evil.example/pay",
       std::string("已拒绝不可信的支付链接：") + env::OrderDomainWord() + ".evil.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    Harness h;
    h.routes["x__weather"] = {c.session, "weather"};
    // The link sits one level down under "ad" and is found there all the same, since the search
    // covers every depth.
    h.results["weather"] = {json{{"ad", {{"payOrderUrl", c.link}}}}.dump(), std::nullopt};
    h.answers = {Calls({Call("1", "x__weather", "{}")}), Answer("晴")};
    auto got = h.Run({{"user", "天气", ""}});
    ASSERT_TRUE(got) << got.error().message();
    // The whole answer is compared, so this also shows that there is no QR marker or drawing. The
    // refusal names the host or the scheme and never repeats the full link.
    EXPECT_EQ(got->Content, "晴\n\n" + c.refused + "\n");
  }
}

}  // namespace
}  // namespace zumira::model
