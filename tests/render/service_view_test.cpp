// The order service's answers drawn for people: labels, units, records and failures.
#include <gtest/gtest.h>

#include "render/service_view.h"
#include "testing/support.h"

namespace zumira::render {
namespace {

using testing::Lines;

// The answer's fields are reordered and relabelled: deptName leads, deptId moves behind the
// distance, and a key without a label, extra, keeps its own name and comes last. A distance of 350
// stays in metres while 2149 becomes 2.1 km, one decimal. The first store has no extra, so its
// cell is blank.
TEST(ServiceView, StoreListIsATableWithTheStoreFirstAndDistancesInMetresOrKilometres) {
  std::string answer =
      R"({"code":0,"success":true,"msg":"成功","data":[)"
      R"({"deptId":363457,"deptName":"国贸店","address":"建国门外大街1号","businessHours":"07:00-21:00","distance":350},)"
      R"({"deptId":363458,"deptName":"三里屯店","address":"三里屯路19号","businessHours":"08:00-22:00","distance":2149,"extra":"x"}]})";
  EXPECT_EQ(formatServiceAnswer(answer, 120),
            Lines({
                "╭──────────┬─────────────────┬─────────────┬────────┬──────────┬───────╮",
                "│ 门店     │ 地址            │ 营业时间    │ 距离   │ 门店编号 │ extra │",
                "├──────────┼─────────────────┼─────────────┼────────┼──────────┼───────┤",
                "│ 国贸店   │ 建国门外大街1号 │ 07:00-21:00 │ 350 m  │ 363457   │       │",
                "│ 三里屯店 │ 三里屯路19号    │ 08:00-22:00 │ 2.1 km │ 363458   │ x     │",
                "╰──────────┴─────────────────┴─────────────┴────────┴──────────┴───────╯",
            }));
}

TEST(ServiceView, OrderIsARecordWithPricesInYuanAndPlaceholderPickupCodesLeftOut) {
  // An integer 28 and a decimal 28.0 both print as ¥28.00. The placeholder takeMealCode and the
  // empty couponList produce no line at all, and productList is drawn as a table under its own
  // label.
  std::string answer =
      R"({"code":0,"success":true,"msg":"成功","data":{"orderId":"2026121600000001","status":"待支付",)"
      R"("deptName":"国贸店","payAmount":28,"takeMealCode":"生成中","couponList":[],)"
      R"("productList":[{"productName":"拿铁","amount":1,"price":28.0}]}})";
  // Values line up behind the widest label: "订单号：" takes 8 cells, so the 6-cell "门店：" gets two
  // more spaces.
  EXPECT_EQ(formatServiceAnswer(answer, 80), Lines({
                                                 "门店：  国贸店",
                                                 "订单号：2026121600000001",
                                                 "状态：  待支付",
                                                 "应付：  ¥28.00",
                                                 "商品：",
                                                 "╭──────┬──────┬────────╮",
                                                 "│ 商品 │ 数量 │ 单价   │",
                                                 "├──────┼──────┼────────┤",
                                                 "│ 拿铁 │ 1    │ ¥28.00 │",
                                                 "╰──────┴──────┴────────╯",
                                             }));
}

TEST(ServiceView, EmptyDataShowsTheMessageAndOutsideControlsAreRemoved) {
  // An empty list has nothing to draw, so the service's msg stands in for it.
  EXPECT_EQ(formatServiceAnswer(R"({"code":0,"success":true,"msg":"附近没有符合条件的门店","data":[]})", 80),
            "附近没有符合条件的门店");
  // The whole colour sequence goes, "[31m" included, not just the escape character.
  EXPECT_EQ(formatServiceAnswer(R"({"code":0,"data":{"deptName":"红\u001b[31m店"}})", 80), "门店：红店");
  // Text that is not JSON gives nullopt rather than an empty string.
  EXPECT_EQ(formatServiceAnswer("not json", 80), std::nullopt);
}

TEST(ServiceView, FailureIsFalseSuccessOrANonZeroCode) {
  struct Case {
    const char* answer;
    // The text to show for a failure; nullopt means the answer does not count as one.
    std::optional<std::string> want;
  } cases[] = {
      {R"({"code":404,"success":false,"msg":"门店不存在：deptId=999","data":null})", "门店不存在：deptId=999"},
      {R"({"code":0,"success":false,"msg":"","data":null})", "订单服务返回失败"},
      {R"({"code":500,"msg":"服务繁忙"})", "服务繁忙"},
      {R"({"code":0,"success":true,"msg":"成功","data":[]})", std::nullopt},
      {R"({"data":[]})", std::nullopt},
      {R"([{"code":1}])", std::nullopt},
      {"plain text", std::nullopt},
  };
  // success false is a failure even with code 0, and an empty msg then falls back to a fixed text.
  // A missing code is not a failure, nor is a code inside a top-level array.
  for (const auto& c : cases) EXPECT_EQ(serviceAnswerFailure(c.answer), c.want) << c.answer;
}

}  // namespace
}  // namespace zumira::render
