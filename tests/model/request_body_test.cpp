// The tool loop's incrementally built request body is byte for byte the full encoding.
#include "model/request_body.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zumira::model {
namespace {

// The inputs are ones where two encoders could easily differ: quotes, tabs and newlines to escape,
// a byte that is not valid UTF-8, a schema with odd spacing and unsorted keys, and a tool with
// empty description and schema.
TEST(RequestBody, SameBytesAsTheWholeEncoding) {
  chatReqTools req;
  req.Model = "deep\"seek";
  req.ToolChoice = "auto";
  req.Tools = {
      {"function", {"mcp__queryshoplist", "门店\n列表", R"({"type":"object" , "properties":{"b":{},"a":{}}})"}},
      {"function", {"x__y", "", ""}}};
  std::vector<chatMsg> msgs(5);
  msgs[0] = {"system", "规则\t\"引号\"", "", {}, "", ""};
  msgs[1] = {"user", "来杯拿铁 \xff", "", {}, "", ""};
  msgs[2] = {"assistant", "", "想一想", {{"c1", "function", {"mcp__queryshoplist", R"({"latitude":39.9})"}}}, "", ""};
  msgs[3] = {"tool", R"({"code":0})", "", {}, "c1", ""};
  msgs[4] = {"system", "【CLI】提示", "", {}, "", ""};

  auto b = requestBodyBuilder::Make(req.Model, req.Tools, req.ToolChoice);
  ASSERT_TRUE(b) << b.error().message();
  // Compared after every Add, not just at the end, because the tool loop sends the body between
  // additions and it has to be complete each time.
  for (const auto& m : msgs) {
    ASSERT_TRUE(b->Add(m));
    req.Messages.push_back(m);
    auto whole = encodeChatRequest(req);
    ASSERT_TRUE(whole);
    EXPECT_EQ(b->Body(), *whole);
  }

  auto none = requestBodyBuilder::Make("m", {}, "auto");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Body(), *encodeChatRequest(chatReqTools{"m", {}, {}, "auto"}));

  // The bad schema is reported by Make, before any message is added, with the same text as the
  // full encoder.
  auto bad = requestBodyBuilder::Make("m", {{"function", {"bad__schema", "", "{nope"}}}, "auto");
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().message(),
      encodeChatRequest(chatReqTools{"m", {}, {{"function", {"bad__schema", "", "{nope"}}}, "auto"}).error().message());
}

}  // namespace
}  // namespace zumira::model
