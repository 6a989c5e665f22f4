// Replies of the one-shot run are drawn as tables on standard output (a pipe here, so 120 columns).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

namespace zumira::e2e {
namespace {

using fakes::ContentEvent;
using fakes::Reply;

// Queues a canned streaming reply on the fake chat server, runs the binary once with that reply
// waiting, and compares the whole of standard output with the expected drawing, so borders,
// padding and wrapping must match exactly. Answer must queue the reply before it starts the run,
// which blocks until the program ends. Lines puts a newline after each line, the last one
// included, so the expected text ends in a newline even where the reply has none.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// Logged in to the order sandbox, which every run lists tools from.
class RenderedReply : public SandboxChat {
 protected:
  testing::RunResult Answer(const std::string& content) {
    // Streamed in two pieces, cut in the middle of the JSON.
    size_t half = content.size() / 2;
    while (half < content.size() && (static_cast<unsigned char>(content[half]) & 0xC0) == 0x80) ++half;
    // The loop above moves the cut past UTF-8 continuation bytes (10xxxxxx), so both events carry
    // whole characters and stay valid JSON strings. Only the first event names the role.
    fake.Push(Reply::SSE({ContentEvent(content.substr(0, half), "assistant"), ContentEvent(content.substr(half))}));
    return home.Run({"-p", "附近有什么门店"});
  }
};

TEST_F(RenderedReply, StoresArrayAndMarkdownTable) {
  std::string content =
      "为你找到以下门店：\n"
      R"j([{"storeId":"S001","storeName":"岚栖咖啡(国贸店)","address":"北京市朝阳区建国门外大街1号","distance":350},)j"
      R"j({"storeId":"S002","storeName":"岚栖咖啡(三里屯店)","address":"北京市朝阳区三里屯路19号","distance":2100.5}])j"
      "\n\n| 项目 | 说明 |\n|---|---|\n| 营业时间 | 07:00-21:00 |\n| 取餐码 | 生成中 |\n"
      "| 活动 | "
      "即日起至月底，每天上午十点前到店购买任意大杯咖啡即可获赠一份手工曲奇，会员再享第二杯半价优惠，数量有限送完即止 "
      "|\n"
      "请回复门店编号。";
  // Text before, between and after the tables stays in place, but the blank line ahead of the
  // Markdown table is not printed. Widths count terminal cells, not characters: 岚栖咖啡(三里屯店) is 8 +
  // 1 + 8 + 1 = 18 cells, so its column is 20 wide with one blank on each side.
  auto r = Answer(content);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The second table is two columns: 10 and 120 - 10 - 7 = 103 cells; the long line wraps at 102
  // because the next character needs two cells.
  EXPECT_EQ(
      r.out,
      Lines({
          "为你找到以下门店：",
          "╭─────────┬────────────────────┬─────────────────────────────┬──────────╮",
          "│ storeId │ storeName          │ address                     │ distance │",
          "├─────────┼────────────────────┼─────────────────────────────┼──────────┤",
          "│ S001    │ 岚栖咖啡(国贸店)   │ 北京市朝阳区建国门外大街1号 │ 350      │",
          "│ S002    │ 岚栖咖啡(三里屯店) │ 北京市朝阳区三里屯路19号    │ 2100.5   │",
          "╰─────────┴────────────────────┴─────────────────────────────┴──────────╯",
          "╭────────────┬──────────────────────────────────────────────────────────────────────────────────────────────"
          "───────────╮",
          "│ 项目       │ 说明                                                                                         "
          "           │",
          "├────────────┼──────────────────────────────────────────────────────────────────────────────────────────────"
          "───────────┤",
          "│ 营业时间   │ 07:00-21:00                                                                                  "
          "           │",
          "│ 活动       │ "
          "即日起至月底，每天上午十点前到店购买任意大杯咖啡即可获赠一份手工曲奇，会员再享第二杯半价优惠，数量有限  │",
          "│            │ 送完即止                                                                                     "
          "           │",
          "╰────────────┴──────────────────────────────────────────────────────────────────────────────────────────────"
          "───────────╯",
          "请回复门店编号。",
      }));
}

// Only the rows under "data" are drawn; code, success and msg leave no trace in the output.
TEST_F(RenderedReply, EnvelopeIsUnwrapped) {
  auto r = Answer(
      R"({"code":0,"success":true,"msg":"下单成功","data":[{"orderId":"O20240601001","status":"待支付","takeMealCode":"生成中","amount":28.0}]})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The columns do not follow the order of the JSON: status comes before orderId. The takeMealCode
  // whose value is 生成中 gets no column, and 28.0 is printed as 28.
  EXPECT_EQ(r.out, Lines({
                       "╭────────┬──────────────┬────────╮",
                       "│ status │ orderId      │ amount │",
                       "├────────┼──────────────┼────────┤",
                       "│ 待支付 │ O20240601001 │ 28     │",
                       "╰────────┴──────────────┴────────╯",
                   }));
}

}  // namespace
}  // namespace zumira::e2e
