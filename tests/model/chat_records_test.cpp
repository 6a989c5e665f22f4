/*
 * Checks the exact text encodeChatRequest produces and the conversion of Msg to and from JSON,
 * without a network. The expected bodies are compared as text, so member order and left-out empty
 * fields are part of what is fixed here. The nesting test also passes an encoded body on to
 * injectStreamTrue, which has to keep a depth limit too.
 */
#include "model/chat_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/chat_client.h"
#include "model/msg.h"

namespace zumira::model {
namespace {

// An empty content, reasoning, call list or call id leaves no member behind, but a request without
// tools still carries "tools":null.
TEST(ChatRecords, RequestBodyMembersInOrderEmptyOnesLeftOut) {
  chatReqTools plain;
  plain.Model = "m";
  plain.Messages = {{"user", "你好", "", {}, "", ""}};
  auto body = encodeChatRequest(plain);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, R"({"model":"m","messages":[{"role":"user","content":"你好"}],"tools":null})");

  chatReqTools tools;
  tools.Model = "m";
  tools.Messages = {
      {"assistant", "", "先查门店", {{"call_1", "function", {"mcp__queryshoplist", R"({"lat":1})"}}}, "", ""},
      {"tool", "结果 <&>", "", {}, "call_1", ""},
  };
  // The schema is raw JSON text: its white space is squeezed out while the key order stays, b
  // before a.
  tools.Tools = {{"function", {"mcp__queryshoplist", "门店", R"({ "type" : "object", "b":1, "a":[2.5] })"}}};
  tools.ToolChoice = "auto";
  body = encodeChatRequest(tools);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body,
            R"({"model":"m","messages":[)"
            R"({"role":"assistant","reasoning_content":"先查门店","tool_calls":[{"id":"call_1","type":"function",)"
            R"("function":{"name":"mcp__queryshoplist","arguments":"{\"lat\":1}"}}]},)"
            R"({"role":"tool","content":"结果 <&>","tool_call_id":"call_1"}],)"
            R"("tools":[{"type":"function","function":{"name":"mcp__queryshoplist","description":"门店",)"
            R"("parameters":{"type":"object","b":1,"a":[2.5]}}}],"tool_choice":"auto"})");

  tools.Tools[0].Function.Parameters = "{not json";
  EXPECT_FALSE(encodeChatRequest(tools));
}

// A tool schema from a server nested 100000 deep is refused, not a stack overflow; 500 is fine.
TEST(ChatRecords, DeeplyNestedParametersAreRefused) {
  auto nested = [](size_t n) {
    // The brackets inside the string y must not count towards the depth.
    return R"({"type":"object","x":)" + std::string(n, '[') + std::string(n, ']') + R"(,"y":"[[["})";
  };
  chatReqTools req;
  req.Model = "m";
  req.Tools = {{"function", {"t", "", nested(500)}}};
  auto ok = encodeChatRequest(req);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE(injectStreamTrue(*ok));

  req.Tools[0].Function.Parameters = nested(100000);
  auto deep = encodeChatRequest(req);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "json: invalid parameters of tool \"t\": json: exceeded max depth");
  EXPECT_EQ(injectStreamTrue(R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}").error().message(),
            "json: exceeded max depth");
}

// A message survives the round trip unchanged, empty reasoning is left out, and a role that is not
// a string is refused.
TEST(ChatRecords, MsgJsonKeys) {
  Msg m{"assistant", "答", "想"};
  base::Json j = MsgToJson(m);
  auto back = MsgFromJson(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  EXPECT_FALSE(MsgToJson(Msg{"user", "hi", ""}).contains("reasoning_content"));
  EXPECT_FALSE(MsgFromJson(base::Json::parse(R"({"role":1})")));
}

}  // namespace
}  // namespace zumira::model
