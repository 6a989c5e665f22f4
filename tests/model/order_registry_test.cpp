// The order registry, the order-id scanners and the two intents.
#include "model/order_registry.h"

#include <gtest/gtest.h>

namespace zumira::model {
namespace {

// The id is always quoted as text here; numeric ids are covered by literals in the tests
// themselves.
std::string Created(const std::string& id) { return R"({"code":0,"success":true,"data":{"orderId":")" + id + R"("}})"; }
const std::string kOK = R"({"code":0,"success":true,"data":null})";

std::string Refusal(const OrderRegistry& r, const std::string& id) {
  auto e = r.validateOrderToolID("queryOrderDetailInfo", id);
  return e ? e->message() : "";
}

// The latest order is the newest one not cancelled. After 222222 is cancelled that is 111111, and
// the refusal suggests it. Once both are cancelled the newest entry is returned anyway, so the
// suggestion may itself be a cancelled order, and asking for that very id gives the short message
// with no suggestion.
TEST(OrderRegistry, CancelledOrdersAreRefusedNamingTheCurrentOne) {
  OrderRegistry r;
  EXPECT_EQ(r.LatestOrderID(), "");
  r.ingestToolResult("createOrder", "{}", Created("111111"));
  r.ingestToolResult("CREATEORDER", "{}", Created("222222"));
  EXPECT_EQ(r.LatestOrderID(), "222222");

  // A failed cancellation, one without an id and one for an unknown id change nothing.
  r.ingestToolResult("cancelOrder", R"({"orderId":"222222"})", R"({"code":1,"success":false})");
  r.ingestToolResult("cancelOrder", R"({})", kOK);
  r.ingestToolResult("cancelOrder", R"({"orderId":"999999"})", kOK);
  EXPECT_EQ(r.LatestOrderID(), "222222");

  r.ingestToolResult("cancelOrder", R"({"orderId":"222222"})", kOK);
  EXPECT_EQ(r.LatestOrderID(), "111111");
  EXPECT_EQ(Refusal(r, "222222"), "orderId=222222 已取消；查询当前订单请使用 orderId=111111");
  EXPECT_EQ(Refusal(r, "111111"), "");
  EXPECT_EQ(Refusal(r, "333333"), "");  // never seen: accepted
  EXPECT_EQ(Refusal(r, " \t"), "orderId 不能为空");
  EXPECT_EQ(Refusal(r, ""), "orderId 不能为空");

  r.ingestToolResult("cancelOrder", R"({"orderId":111111})", kOK);  // a number as written
  EXPECT_EQ(r.LatestOrderID(), "222222");                           // all cancelled: the newest
  EXPECT_EQ(Refusal(r, "111111"), "orderId=111111 已取消；查询当前订单请使用 orderId=222222");
  EXPECT_EQ(Refusal(r, "222222"), "orderId=222222 已取消");

  // The same id created again is a new, live entry.
  r.ingestToolResult("createOrder", "{}", Created("111111"));
  EXPECT_EQ(r.LatestOrderID(), "111111");
  // The registry adds entries and does not overwrite them: 111111 twice and 222222 once.
  EXPECT_EQ(r.orders().size(), 3u);
}

// Recording depends on finding an id made of digits in the result, so "abc" and text without an id
// leave no entry.
TEST(OrderRegistry, CreateResultsWithoutAnIdRecordNothing) {
  OrderRegistry r;
  for (std::string result : std::vector<std::string>{R"({"code":0,"success":true,"data":{"payOrderUrl":"x"}})",
                                                     "not json", "", R"({"orderId":"abc"})"}) {
    r.ingestToolResult("createOrder", "{}", result);
  }
  // The result holds a usable id, but only createOrder results are recorded.
  r.ingestToolResult("previewOrder", "{}", Created("123456"));
  EXPECT_TRUE(r.orders().empty());
  // No success test for created orders.
  r.ingestToolResult("createOrder", "{}", R"({"code":500,"success":false,"orderId":42})");
  EXPECT_EQ(r.LatestOrderID(), "42");
}

TEST(OrderIDs, ArgumentsAndResults) {
  struct Case {
    // Numbers keep their written form, so 1.5e3 is not turned into 1500 and long ids lose no
    // digits. The last of two equal keys wins, and other types or broken JSON give an empty id.
    std::string args, want;
  } args[] = {
      {R"({"orderId":" 123456 "})", "123456"},
      {R"({"orderId":123456789})", "123456789"},
      {R"({"orderId":1.5e3})", "1.5e3"},
      {R"({"orderId":  -0 })", "-0"},
      {R"({"ORDERID":"77"})", "77"},
      {R"({"orderId":"a","orderId":"b"})", "b"},
      {R"({"orderId":null})", ""},
      {R"({"orderId":true})", ""},
      {R"({"orderId":["1"]})", ""},
      {R"({"order":"1"})", ""},
      {R"(["orderId"])", ""},
      {R"({"orderId":"1")", ""},
  };
  for (const auto& c : args) EXPECT_EQ(parseOrderIDArg(c.args), c.want) << c.args;

  // An id at any depth inside data is preferred to one beside it, even when the outer one comes
  // first. Text that is not JSON is still searched, and an id longer than 64 bits can hold
  // survives because it is kept as text.
  struct Result {
    std::string text, want;
  } results[] = {
      {R"({"data":{"orderId":"900001"},"orderId":"1"})", "900001"},
      {R"({"orderId":"1","data":{"x":{"ORDERID" : 900002}}})", "900002"},
      {R"({"orderId":"1","data":{"x":2}})", "1"},
      {R"({"data":null,"note":"{\"orderId\":3}"})", ""},  // escaped quotes do not match
      {R"(not json "orderId": "44")", "44"},
      {R"({"data":{"orderId":"abc"}})", ""},
      {R"({"data":{"orderId":12345678901234567890123}})", "12345678901234567890123"},
  };
  for (const auto& c : results) EXPECT_EQ(extractOrderIDFromJSON(c.text), c.want) << c.text;

  // Free text needs an order word followed by at least six digits: 12345 is too short, and
  // 123456789 after 号码 has no order word. Spaces, quotes and colons of both widths may stand
  // between them, but an equals sign may not.
  struct User {
    std::string text, want;
  } users[] = {
      {"订单号：12345", ""},
      {"ORDER_ID 1234567", "1234567"},
      {"查一下订单号: \"2026121500\" 的状态", "2026121500"},
      {"orderid '123456'", "123456"},
      {"orderid=123456", ""},
      {"订单 ：： 654321", "654321"},
      {"我的订单怎么样", ""},
      {"号码 123456789", ""},
  };
  for (const auto& c : users) EXPECT_EQ(ExtractOrderIDFromUser(c.text), c.want) << c.text;
}

// The two intents are judged separately and can both hold, as for 取消我的订单, so a caller has to
// decide which goes first. 取消 alone is not a cancellation without 订单, though other words may stand
// between them, while 退单 is enough by itself.
TEST(OrderIntents, DetailAndCancelWords) {
  struct Case {
    std::string text;
    bool detail, cancel;
  } cases[] = {
      {"取消我的订单", true, true},
      {"退单", false, true},
      {"帮我取消刚下的那个订单", false, true},
      {"订单怎么样了", true, false},
      {"订单", false, false},
      {"  ", false, false},
      {"看看最新订单", true, false},
      {"我付了吗？支付了吗", true, false},
      {"这个订单可以查询吗", true, false},
      {"取消", false, false},
      {"来杯拿铁", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOrderDetailIntent(c.text), c.detail) << c.text;
    EXPECT_EQ(IsCancelOrderIntent(c.text), c.cancel) << c.text;
  }
}

}  // namespace
}  // namespace zumira::model
