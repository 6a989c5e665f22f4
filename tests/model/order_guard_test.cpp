// The ordering guard: what it refuses before an order-service call, and what it learns from results.
#include "model/order_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zumira::model {
namespace {

using ::testing::StartsWith;

// Wraps data, given as raw JSON text, in the envelope the guard accepts as successful. The text is
// inserted as it is, so callers can pass arrays, objects or null.
std::string OK(const std::string& data) { return R"({"code":0,"success":true,"data":)" + data + "}"; }

// The last store has id 0 and must not be entered, which leaves 101 and 102 as the known stores.
const std::string kShops =
    OK(R"([{"deptId":101,"deptName":"国贸店"},{"deptId":102,"deptName":"望京店"},{"deptId":0,"deptName":"无效"}])");
// Only the first two products are usable: 5003 has a blank code and the last has id 0. The code
// 2-1_X of 5002 is well formed enough to be learnt but is refused later when ordered.
const std::string kProducts = OK(
    R"([{"productId":5001,"productName":"拿铁","skuCode":"SKU-A"},{"productId":5002,"productName":"美式","skuCode":"2-1_X"},)"
    R"({"productId":5003,"productName":"空码","skuCode":"  "},{"productId":0,"productName":"零","skuCode":"Z"}])");

// "" when accepted, else the refusal text.
std::string Check(const orderCtx& g, const std::string& tool, const std::string& args) {
  // The check yields an optional error, where no value means the call may go ahead.
  auto e = g.validateToolCall(tool, args);
  return e ? e->message() : "";
}

// The order of the two calls matters, because products are filed only under a store that is
// already known. The rows carry no store id, so it is taken from the arguments of the search, here
// 101. Store 102 is deliberately left without products.
orderCtx Searched() {
  orderCtx g;
  g.ingestToolResult("queryShopList", R"({"latitude":39.9,"longitude":116.4})", kShops);
  g.ingestToolResult("searchProductForMcp", R"({"deptId":101,"query":"咖啡"})", kProducts);
  return g;
}

// The missing store list is reported before the arguments are read, which is why createOrder with
// "not json" gets the store message and not a parse error. The store search itself, order lookups
// and tools the guard does not know pass even with useless arguments.
TEST(OrderGuard, NothingKnownRefusesEveryStepAfterTheStoreSearch) {
  orderCtx g;
  const std::string no_shops =
      "尚未调用 queryShopList，禁止直接 searchProductForMcp/queryProductDetailInfo；请先查附近门店获取真实 deptId";
  const std::string no_order_shops =
      "尚未有门店列表，请先调用 queryShopList 并由用户确认门店后再 previewOrder/createOrder";
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      {"searchProductForMcp", R"({"deptId":101})", no_shops},
      {"SEARCHPRODUCTFORMCP", R"({"deptId":101})", no_shops},
      {"queryProductDetailInfo", R"({"deptId":101})", no_shops},
      {"switchProduct", R"({"deptId":101,"productId":1})", no_shops},
      {"previewOrder", R"({"deptId":101})", no_order_shops},
      {"createOrder", "not json", no_order_shops},
      {"queryShopList", "{}", ""},
      {"queryOrderDetailInfo", R"({"orderId":"1"})", ""},
      {"someOtherTool", "garbage", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(g, c.tool, c.args), c.want) << c.tool << " " << c.args;
}

TEST(OrderGuard, StoreIdsMustComeFromTheLastStoreSearch) {
  orderCtx g;
  g.ingestToolResult("queryShopList", "{}", kShops);
  EXPECT_EQ(g.shopIDList(), "101, 102");  // deptId 0 is not entered
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"deptId":101,"query":"拿铁"})", ""},
      {R"({"DEPTID":102})", ""},
      {R"({"deptId":999})", "deptId=999 不在最近一次 queryShopList 返回的门店列表中，可用 deptId：101, 102"},
      {R"({"query":"拿铁"})", "deptId=0 不在最近一次 queryShopList 返回的门店列表中，可用 deptId：101, 102"},
      {"null", "deptId=0 不在最近一次 queryShopList 返回的门店列表中，可用 deptId：101, 102"},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(g, "searchProductForMcp", c.args), c.want) << c.args;
  for (std::string bad :
       std::vector<std::string>{R"({"deptId":"101"})", R"({"deptId":101.5})", R"({"deptId":1e2})", "[101]", "", "{"}) {
    EXPECT_THAT(Check(g, "searchProductForMcp", bad), StartsWith("无法解析 deptId: ")) << bad;
    EXPECT_THAT(Check(g, "previewOrder", bad), StartsWith("参数 JSON 无效: ")) << bad;
  }
}

// The rows fix which rule speaks first when several are broken: known store, store with products,
// non-empty list, known product, code present, code equal to the locked one, and last the ban on
// attribute codes. So 5003 with a blank code is reported as an unknown product, and 5001 with
// 2-1_X as a mismatch.
TEST(OrderGuard, OrderArgumentsRulesInOrder) {
  orderCtx g = Searched();
  auto order = [](const std::string& dept, const std::string& list) {
    return R"({"deptId":)" + dept + R"(,"productList":)" + list + "}";
  };
  // Codes are compared without trimming, so " SKU-A" is refused although only a space differs;
  // trimming serves only to detect a missing code. The same product may appear twice, and extra
  // members such as amount are ignored.
  struct Case {
    std::string args, want;
  } cases[] = {
      {order("101", R"([{"productId":5001,"skuCode":"SKU-A","amount":99}])"), ""},
      {order("101", R"([{"productId":5001,"skuCode":"SKU-A"},{"productId":5001,"skuCode":"SKU-A"}])"), ""},
      {order("103", R"([{"productId":5001,"skuCode":"SKU-A"}])"),
       "deptId=103 与已选门店不一致；queryShopList 返回的 deptId：101, 102"},
      {order("102", R"([{"productId":5001,"skuCode":"SKU-A"}])"),
       "门店 望京店（deptId=102）尚无商品检索结果，请先对该 deptId 调用 searchProductForMcp"},
      {order("101", "[]"), "productList 不能为空"},
      {R"({"deptId":101})", "productList 不能为空"},
      {order("101", R"([{"productId":5003,"skuCode":"  "}])"),
       "productId=5003 不在门店 deptId=101 的 searchProductForMcp 结果中；可用 productId：5001, 5002"},
      {order("101", R"([{"productId":5001}])"), "productList[0] 缺少 skuCode"},
      {order("101", R"([{"productId":5001,"skuCode":"SKU-A"},{"productId":5002,"skuCode":" "}])"),
       "productList[1] 缺少 skuCode"},
      {order("101", R"([{"productId":5001,"skuCode":" SKU-A"}])"),
       R"(productId=5001 的 skuCode 必须为 "SKU-A"（当前锁定值），禁止改为 " SKU-A")"},
      {order("101", R"([{"productId":5001,"skuCode":"SKU-A "}])"),
       R"(productId=5001 的 skuCode 必须为 "SKU-A"（当前锁定值），禁止改为 "SKU-A ")"},
      {order("101", R"([{"productId":5001,"skuCode":"2-1_X"}])"),
       R"(productId=5001 的 skuCode 必须为 "SKU-A"（当前锁定值），禁止改为 "2-1_X")"},
      // A locked attribute code can never be ordered through the model.
      {order("101", R"([{"productId":5002,"skuCode":"2-1_X"}])"),
       R"(skuCode 不得使用属性位编码 "2-1_X"，须使用当前锁定的 "2-1_X")"},
  };
  for (const auto& c : cases) {
    // Previewing and creating must give the same verdict, so that an order accepted in the preview
    // is not refused on creation for its arguments.
    EXPECT_EQ(Check(g, "previewOrder", c.args), c.want) << c.args;
    EXPECT_EQ(Check(g, "createOrder", c.args), c.want) << c.args;
  }
  EXPECT_THAT(Check(g, "createOrder", order("101", R"([{"productId":"5001","skuCode":"SKU-A"}])")),
              StartsWith("参数 JSON 无效: "));
  EXPECT_THAT(Check(g, "createOrder", order("101", R"({"productId":5001})")), StartsWith("参数 JSON 无效: "));
}

// A store list is learnt only when success is true, code is the integer 0 or absent, and data is
// an array of rows with numeric ids. Both flags count: a true success with code 1 is still
// ignored.
TEST(OrderGuard, OnlySuccessfulEnvelopesAreLearnt) {
  const std::string shops = R"([{"deptId":101,"deptName":"国贸店"}])";
  for (const std::string& result : std::vector<std::string>{
           R"({"code":0,"success":false,"data":)" + shops + "}", R"({"code":1,"success":true,"data":)" + shops + "}",
           R"({"code":"0","success":true,"data":)" + shops + "}", shops, "not json", OK("[]"), OK("null"),
           OK(R"({"deptId":101})"), OK(R"([{"deptId":"101","deptName":"国贸店"}])")}) {
    // A new guard for each result ensures that an empty store list is due to this result alone.
    orderCtx g;
    g.ingestToolResult("queryShopList", "{}", result);
    EXPECT_TRUE(g.shops().empty()) << result;
  }
  EXPECT_TRUE(mcpRespOK(R"({"success":true})"));  // an absent code reads as 0
  EXPECT_FALSE(mcpRespOK(R"({"code":0})"));
  EXPECT_FALSE(mcpRespOK(R"({"code":0.0,"success":true})"));
}

TEST(OrderGuard, StoreSearchesReplaceSearchesMergeAndSwitchesRelock) {
  orderCtx g = Searched();
  // A second product search on the same store merges; one on an unknown store id or with an
  // undecodable store id changes nothing.
  g.ingestToolResult("searchProductForMcp", R"({"deptId":101})",
                     OK(R"([{"productId":6001,"productName":"摩卡","skuCode":"SKU-M"}])"));
  g.ingestToolResult("searchProductForMcp", R"({"deptId":"102"})", OK(R"([{"productId":7001,"skuCode":"S"}])"));
  // Product 7001 was filed nowhere, because its search gave the store id as the text "102".
  EXPECT_EQ(g.productIDList(101), "5001, 5002, 6001");
  EXPECT_EQ(g.productIDList(102), "");
  EXPECT_EQ(
      Check(
          g, "createOrder",
          R"({"deptId":101,"productList":[{"productId":6001,"skuCode":"SKU-M"},{"productId":5001,"skuCode":"SKU-A"}]})"),
      "");

  // switchProduct refusals.
  EXPECT_EQ(Check(g, "switchProduct", R"({"deptId":101})"), "switchProduct 缺少 productId");
  EXPECT_EQ(Check(g, "switchProduct", R"({"deptId":101,"productId":9})"),
            "productId=9 不在门店 deptId=101 的已选商品中；可用 productId：5001, 5002, 6001");
  // The store has no products at all, and this is reported ahead of the unknown product 9.
  EXPECT_EQ(Check(g, "switchProduct", R"({"deptId":102,"productId":9})"),
            "门店 deptId=102 尚无商品检索结果，请先对该 deptId 调用 searchProductForMcp");
  EXPECT_THAT(Check(g, "switchProduct", R"({"deptId":101,"productId":"9"})"),
              StartsWith("无法解析 switchProduct 参数: "));
  EXPECT_EQ(Check(g, "switchProduct", R"({"deptId":101,"productId":5001})"), "");

  // A successful switch locks the returned code (the result's own productId is not used); a
  // blank code or a failed envelope changes nothing.
  g.ingestToolResult("switchProduct", R"({"deptId":101,"productId":5001})",
                     OK(R"({"productId":1,"productName":" 冰拿铁 ","skuCode":"SKU-ICE"})"));
  g.ingestToolResult("switchProduct", R"({"deptId":101,"productId":5001})", OK(R"({"productId":5001,"skuCode":" "})"));
  g.ingestToolResult("switchProduct", R"({"deptId":101,"productId":5001})",
                     R"({"code":1,"success":true,"data":{"skuCode":"NO"}})");
  // The call to at throws if the store or product is gone, so the test fails here instead of
  // reading an invented entry. The stored name has lost the spaces it had in the result.
  const auto& p = g.productsByDept().at(101).at(5001);
  EXPECT_EQ(p.skuCode, "SKU-ICE");
  EXPECT_EQ(p.productName, "冰拿铁");
  EXPECT_EQ(Check(g, "createOrder", R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-ICE"}]})"), "");
  // The code from the original search is no longer valid once a switch has locked another.
  EXPECT_EQ(Check(g, "createOrder", R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-A"}]})"),
            R"(productId=5001 的 skuCode 必须为 "SKU-ICE"（当前锁定值），禁止改为 "SKU-A")");

  // A new store list forgets every product and locked code.
  g.ingestToolResult("QueryShopList", "{}", OK(R"([{"deptId":101,"deptName":"国贸店"}])"));
  // Store 101 is in both lists, yet its products are dropped too: the new list replaces everything
  // and the model has to search again.
  EXPECT_EQ(g.shopIDList(), "101");
  EXPECT_EQ(Check(g, "createOrder", R"({"deptId":101,"productList":[{"productId":5001,"skuCode":"SKU-ICE"}]})"),
            "门店 国贸店（deptId=101）尚无商品检索结果，请先对该 deptId 调用 searchProductForMcp");
}

TEST(OrderGuard, DeepOrHugeInputIsRefusedNotCrashed) {
  orderCtx g = Searched();
  // Parsers that recurse once per bracket can run out of stack at this depth, so the input must
  // come back as an ordinary parse error.
  std::string deep(100000, '[');
  EXPECT_THAT(Check(g, "searchProductForMcp", deep), StartsWith("无法解析 deptId: "));
  g.ingestToolResult("queryShopList", "{}", R"({"code":0,"success":true,"data":)" + deep);
  // The result that could not be read leaves the earlier store list as it was; only a successful
  // one replaces it.
  EXPECT_EQ(g.shopIDList(), "101, 102");
}

}  // namespace
}  // namespace zumira::model
