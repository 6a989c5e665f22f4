// store, menu, product and order preview|create|detail|cancel end to end: the built binary, a
// temporary HOME, the order sandbox as the order service (or scripted MCP servers where a test
// needs a service without some tool).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e.h"
#include "fakes/mcp_http_fake.h"
#include "fakes/sandbox_process.h"
#include "pty_run.h"
#include "term/width.h"
#include "testing/help_texts.h"

namespace zumira::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kNoAuth =
    "岚栖点单 MCP「岚栖咖啡点单mcp工具」未配置鉴权：环境变量 ZUMIRA_MCP_ORDER_TOKEN 未设置或为空。请执行 zumira "
    "login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 ZUMIRA_MCP_ORDER_TOKEN=<令牌>";
constexpr const char* kTokenInvalid =
    "岚栖 MCP Token 已过期或无效，请执行 zumira login 或输入 /login 重新获取 Token（将覆盖本地 .env 中的 "
    "ZUMIRA_MCP_ORDER_TOKEN）: 岚栖咖啡点单mcp工具: zumira_mcp_token_invalid: HTTP 401";

// The first line of standard error: "Error: <message>".
std::string ErrorLine(const testing::RunResult& r) { return r.err.substr(0, r.err.find('\n')); }

// Standard output as the service's envelope; the text must be printed whole, then one line break.
json Envelope(const testing::RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n' && r.out.find('\n') == r.out.size() - 1) << r.out;
  json j = json::parse(r.out, nullptr, false);
  EXPECT_TRUE(j.is_object()) << r.out;
  return j.is_object() ? j : json::object();
}

std::vector<int64_t> Ids(const json& list, const char* key) {
  std::vector<int64_t> out;
  if (list.is_array()) {
    for (const auto& e : list) out.push_back(e.value(key, int64_t{0}));
  }
  return out;
}

class OrderCommands : public SandboxSuite {
 protected:
  std::map<std::string, std::string> Env(const std::string& token) const { return OrderServiceEnv(*sandbox_, token); }
  testing::RunResult Run(const std::vector<std::string>& args) const { return home.Run(args, Env(sandbox_->token())); }

  Home home;
};

TEST_F(OrderCommands, StoreListsNearbyStoresNearestFirstAndFiltersByName) {
  auto env = Envelope(Run({"store", "39.9093", "116.4588"}));
  EXPECT_EQ(env["code"], 0);
  ASSERT_TRUE(env["data"].is_array());
  EXPECT_EQ(env["data"][0]["deptId"], 363457);
  EXPECT_EQ(env["data"].size(), 6u);

  // The name is trimmed; coordinates may carry blanks.
  env = Envelope(Run({"store", " 39.9 ", "116.4", "  三里屯 "}));
  EXPECT_EQ(Ids(env["data"], "deptId"), std::vector<int64_t>{363458});
}

TEST_F(OrderCommands, TokenFromTheDotEnvFileNextToTheConfig) {
  testing::WriteFileOrDie(home.dir.Sub(".zumira/.env"), "ZUMIRA_MCP_ORDER_TOKEN=" + sandbox_->token() + "\n");
  auto r = home.Run({"store", "39.9", "116.4", "国贸"}, Env(""));
  EXPECT_EQ(Ids(Envelope(r)["data"], "deptId"), std::vector<int64_t>{363457});
}

TEST_F(OrderCommands, MenuAndProductSearchAStore) {
  // Without words: 推荐饮品, a tag only the lattes carry at this store.
  auto env = Envelope(Run({"menu", "363457"}));
  EXPECT_EQ(Ids(env["data"], "productId"), (std::vector<int64_t>{1001, 1003, 1004}));

  // Every word of the search text must match: only 燕麦拿铁 has both.
  env = Envelope(Run({"product", "363457", "燕麦", "拿铁"}));
  EXPECT_EQ(Ids(env["data"], "productId"), std::vector<int64_t>{1003});
  env = Envelope(Run({"products", " 363457", "美式"}));
  EXPECT_EQ(Ids(env["data"], "productId"), std::vector<int64_t>{1002});
}

TEST_F(OrderCommands, PreviewCreateDetailCancel) {
  // Commas inside a value do not separate entries; the third piece may be empty.
  auto preview =
      Envelope(Run({"order", "preview", "363457", "-p", "1001:SK1001LI:2", "--product", " 1002:SK1002MH: "}));
  ASSERT_EQ(preview["code"], 0) << preview.dump();
  const json& lines = preview["data"]["productList"];
  ASSERT_EQ(lines.size(), 2u) << preview.dump();
  EXPECT_EQ(lines[0]["skuCode"], "SK1001LI");
  EXPECT_EQ(lines[0]["amount"], 2);
  EXPECT_EQ(lines[1]["productId"], 1002);
  EXPECT_EQ(lines[1]["amount"], 1);
  EXPECT_EQ(preview["data"]["payAmount"], 76.0);

  // A blank coupon is dropped; the other is applied.
  auto created = Envelope(Run({"order", "create", "363457", "--lat", "39.9093", "--lng", "116.4588", "-p",
                               "1001:SK1001LI:2", "--coupon", " CP20OFF5 ", "--coupon", "  "}));
  ASSERT_EQ(created["code"], 0) << created.dump();
  std::string id = created["data"].value("orderId", "");
  ASSERT_FALSE(id.empty()) << created.dump();
  EXPECT_EQ(created["data"]["discountAmount"], 5.0);
  EXPECT_THAT(created["data"].value("payOrderUrl", ""), HasSubstr(id));

  auto detail = Envelope(Run({"order", "detail", id}));
  EXPECT_EQ(detail["data"]["status"], "待支付");
  EXPECT_EQ(detail["data"]["couponList"].size(), 1u) << detail.dump();

  auto cancelled = Envelope(Run({"order", "cancel", " " + id + " "}));
  EXPECT_EQ(cancelled["code"], 0) << cancelled.dump();
  EXPECT_EQ(Envelope(Run({"order", "detail", id}))["data"]["status"], "已取消");

  // The service's refusals are its text, printed unchanged, and a failure with the message.
  auto again = Run({"order", "cancel", id});
  EXPECT_EQ(again.exit_code, 1);
  json refused = json::parse(again.out, nullptr, false);
  EXPECT_NE(refused["code"], 0);
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(ErrorLine(again), "Error: " + refused["msg"].get<std::string>());
}

TEST_F(OrderCommands, CreateWithoutCouponsSendsNone) {
  auto created = Envelope(
      Run({"order", "create", "363458", "--lat", "39.93", "--lng", "116.45", "-p", "1002:SK1002MH", "--coupon", " "}));
  ASSERT_EQ(created["code"], 0) << created.dump();
  EXPECT_EQ(created["data"]["discountAmount"], 0.0);
}

TEST(OrderHelp, GroupAndCreateUsage) {
  Home home;
  auto r = home.Run({"order"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("订单预览、创建、详情与取消\n\nUsage:\n  zumira order [command]\n\nAvailable Commands:\n"
                               "  cancel      取消订单\n  create      创建订单\n  detail      查看订单详情\n"
                               "  preview     预览订单\n"));
  // The framework's usage of `order create`, and the program's --json.
  r = home.Run({"order", "create", "-h"});
  std::string usage = testing::kOrderCreateUsage;
  std::string help_line = "  -h, --help                  help for create\n";
  usage.insert(usage.find(help_line) + help_line.size(), "      --json                  输出订单服务返回的原始 JSON\n");
  EXPECT_EQ(r.out, std::string("创建订单\n\n") + usage);
  r = home.Run({"products", "-h"});
  EXPECT_THAT(r.out,
              HasSubstr("Usage:\n  zumira product <deptId> [关键词...] [options]\n\nAliases:\n  product, products\n"));
}

// Local checks run before the configuration is read: a broken config.json never shows.
TEST_F(OrderCommands, ArgumentErrors) {
  home.WriteConfig("{ not json");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string format = "，格式 productId:skuCode[:amount]";
  const Case cases[] = {
      {{"store", "39.9"}, "accepts between 2 and 3 arg(s), received 1"},
      {{"store", "1", "2", "3", "4"}, "accepts between 2 and 3 arg(s), received 4"},
      {{"store", "北纬39", "116.4"}, "纬度无效：北纬39"},
      {{"store", "NaN", "116.4"}, "纬度无效：NaN"},
      {{"store", "39.9", " abc"}, "经度无效： abc"},
      {{"store", "39.9", "Inf"}, "经度无效：Inf"},
      {{"menu"}, "requires at least 1 arg(s), only received 0"},
      {{"menu", "0"}, "deptId 无效：0"},
      {{"product", " x ", "拿铁"}, "deptId 无效： x "},
      {{"order", "preview"}, "accepts 1 arg(s), received 0"},
      {{"order", "preview", "363457"}, "required flag(s) \"product\" not set"},
      {{"order", "preview", "abc", "-p", "bad"}, "deptId 无效：abc"},
      {{"order", "preview", "1", "-p", "1001"}, "商品参数无效：1001" + format},
      {{"order", "preview", "1", "-p", " 1:a:2:3 "}, "商品参数无效： 1:a:2:3 " + format},
      {{"order", "preview", "1", "-p", "0:SK"}, "productId 无效：0"},
      {{"order", "preview", "1", "-p", "1001: "}, "skuCode 不能为空"},
      {{"order", "preview", "1", "-p", "1001:SK:0"}, "amount 无效：0"},
      {{"order", "preview", "1", "-p", "1001:SK", "-p", "x:SK"}, "productId 无效：x"},
      // One occurrence is one entry: the comma is part of the SKU piece.
      {{"order", "preview", "1", "-p", "1001:SK1,1002:SK2"}, "amount 无效：SK2"},
      {{"order", "create", "1"}, "required flag(s) \"lat\", \"lng\", \"product\" not set"},
      {{"order", "create", "1", "-p", "1001:SK"}, "required flag(s) \"lat\", \"lng\" not set"},
      {{"order", "create", "1", "--lng", "116", "-p", "1001:SK"}, "required flag(s) \"lat\" not set"},
      {{"order", "create", "x", "--lat", "NaN", "--lng", "116", "-p", "1"}, "deptId 无效：x"},
      {{"order", "create", "1", "--lat", "NaN", "--lng", "116", "-p", "1"}, "纬度 无效"},
      {{"order", "create", "1", "--lat", "39", "--lng", "+Inf", "-p", "1"}, "经度 无效"},
      {{"order", "create", "1", "--lat", "39", "--lng", "116", "-p", "1"}, "商品参数无效：1" + format},
      {{"order", "detail", "  "}, "orderId 不能为空"},
      {{"order", "cancel", ""}, "orderId 不能为空"},
      {{"order", "cancel", "1", "2"}, "accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(ErrorLine(r), "Error: " + c.err) << what;
    EXPECT_THAT(r.err, HasSubstr("Usage:")) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(OrderCommands, WithoutATokenNothingIsSent) {
  const std::vector<std::vector<std::string>> commands = {
      {"store", "39.9", "116.4"},
      {"menu", "363457"},
      {"order", "preview", "363457", "-p", "1001:SK1001MH"},
      {"order", "create", "363457", "--lat", "39.9", "--lng", "116.4", "-p", "1001:SK1001MH"},
      {"order", "detail", "1"},
      {"order", "cancel", "1"},
  };
  for (const auto& args : commands) {
    auto r = home.Run(args, Env(""));
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(ErrorLine(r), std::string("Error: ") + kNoAuth) << ::testing::PrintToString(args);
  }
}

TEST_F(OrderCommands, RefusedTokenAsksForLoginAndIsNeverShown) {
  const std::string wrong = "wrong-token-5c1b9e";
  for (const auto& args : std::vector<std::vector<std::string>>{{"store", "39.9", "116.4"},  // by exact name
                                                                {"product", "363457"},       // by discovery
                                                                {"order", "detail", "1"}}) {
    auto r = home.Run(args, Env(wrong));
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_THAT(ErrorLine(r), StartsWith(std::string("Error: ") + kTokenInvalid)) << r.err;
    EXPECT_THAT(r.err + r.out, Not(HasSubstr(wrong)));
  }
  auto ok = Run({"store", "39.9", "116.4"});
  EXPECT_THAT(ok.err + ok.out, Not(HasSubstr(sandbox_->token())));
}

// ---- On a terminal: answers drawn for people ----

std::vector<std::string> PtyLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST_F(OrderCommands, StoreOnATerminalIsATableOfChineseColumnsWithinTheWidth) {
  auto r = RunOnPty(home, {"store", "39.9093", "116.4588"}, Env(sandbox_->token()), 80);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  auto lines = PtyLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("│ 门店 +│ 地址 +│ 营业时间 +│ 距离 +│ 门店编号 .*")) << r.out;
  for (const auto& line : lines) EXPECT_LE(term::StringWidth(line, term::WidthOptions{true}), 80) << line;
  EXPECT_THAT(r.out, HasSubstr("363457"));
  EXPECT_THAT(r.out, Not(HasSubstr("\"deptId\"")));

  // --json on a terminal, and any run through a pipe, print the service's bytes as they came.
  auto json_run = RunOnPty(home, {"store", "39.9093", "116.4588", "--json"}, Env(sandbox_->token()), 80);
  auto piped = Run({"store", "39.9093", "116.4588"});
  EXPECT_EQ(Envelope(piped)["data"][0]["deptId"], 363457);
  EXPECT_EQ(PtyLines(json_run.out), std::vector<std::string>{piped.out.substr(0, piped.out.size() - 1)});
}

TEST_F(OrderCommands, AnAnswerReportingAFailureEndsWithItsMessage) {
  // Through a pipe the answer is still printed as it came; the status and the message say it failed.
  auto r = Run({"menu", "999"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"code\":404,\"success\":false,\"msg\":\"门店不存在：deptId=999\",\"data\":null}\n");
  EXPECT_EQ(ErrorLine(r), "Error: 门店不存在：deptId=999");

  auto tty = RunOnPty(home, {"menu", "999"}, Env(sandbox_->token()), 80);
  EXPECT_EQ(tty.exit_code, 1);
  EXPECT_THAT(tty.out, ::testing::StartsWith("Error: 门店不存在：deptId=999\r\n"));
}

TEST_F(OrderCommands, PreviewOnATerminalIsARecordWithPricesInYuan) {
  auto r = RunOnPty(home, {"order", "preview", "363457", "-p", "1001:SK1001MH:2"}, Env(sandbox_->token()), 80);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  auto lines = PtyLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "门店：    岚栖咖啡(国贸店)");
  EXPECT_THAT(r.out, HasSubstr("应付：    ¥50.00\r\n"));
  EXPECT_THAT(r.out, HasSubstr("│ 拿铁 "));
  for (const auto& line : lines) EXPECT_LE(term::StringWidth(line, term::WidthOptions{true}), 80) << line;
}

// ---- Finding the tools among several servers ----

json ToolDef(const std::string& name, const std::string& description, json schema) {
  return json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// A scripted MCP server that lists the given tools and answers every call with its arguments.
fakes::McpHttpFake::Handler ListingServer(json tools) {
  auto base = fakes::ScriptedMcp({});
  return [base, tools](const fakes::McpHttpRequest& req) {
    if (req.method == "POST" && req.rpc_method == "tools/list") {
      json reply = {{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"result", {{"tools", tools}}}};
      return fakes::McpHttpReply{200, "application/json", {}, reply.dump(), false};
    }
    return base(req);
  };
}

std::vector<std::string> CalledTools(const fakes::McpHttpFake& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.Requests("POST")) {
    if (r.rpc_method == "tools/call") out.push_back(json::parse(r.params).value("name", ""));
  }
  return out;
}

std::string UserServers(const std::vector<std::pair<std::string, std::string>>& servers) {
  json list = json::array();
  for (const auto& [name, url] : servers) list.push_back({{"name", name}, {"transport", "streamable"}, {"url", url}});
  return json{{"mcp", {{"servers", list}}}}.dump();
}

TEST_F(OrderCommands, OrderServiceSearchToolIsPreferredOverAUserServer) {
  fakes::McpHttpFake user(ListingServer(json::array({ToolDef("searchProductForMcp", "", json::object())})));
  home.WriteConfig(UserServers({{"my-search", user.URL()}}));
  auto env = Envelope(Run({"menu", "363457", "美式"}));
  EXPECT_EQ(Ids(env["data"], "productId"), std::vector<int64_t>{1002});
  EXPECT_TRUE(CalledTools(user).empty());
}

class DiscoveryWithoutSandbox : public ::testing::Test {
 protected:
  // An order service that has only the store list: no product search, no order tools.
  fakes::McpHttpFake order{ListingServer(json::array({ToolDef("queryShopList", "附近门店", json::object())}))};
  Home home;

  testing::RunResult Run(const std::vector<std::string>& args) {
    return home.Run(args, {{"ZUMIRA_ORDER_MCP_URL", order.URL("/order/user/mcp")}, {"ZUMIRA_MCP_ORDER_TOKEN", "t-1"}});
  }
};

TEST_F(DiscoveryWithoutSandbox, UserServerServesTheSearchWithArgumentsFromItsSchema) {
  json schema = {{"type", "object"},
                 {"properties", {{"dept_id", {{"type", "integer"}}}, {"keyword", {{"type", "string"}}}}}};
  fakes::McpHttpFake first(ListingServer(json::array({ToolDef("echo", "", json::object())})));
  fakes::McpHttpFake second(ListingServer(json::array({ToolDef("v2_searchProductForMcp", "商品", schema)})));
  home.WriteConfig(UserServers({{"first", first.URL()}, {"second", second.URL()}}));

  // dept_id alone would be one argument, so the usual names are sent; the words arrive as one text.
  auto r = Run({"menu", "363457", "冰", "拿铁"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"deptId\":363457,\"query\":\"冰 拿铁\"}\n");
  EXPECT_EQ(CalledTools(second), std::vector<std::string>{"v2_searchProductForMcp"});
  EXPECT_TRUE(CalledTools(first).empty());
  EXPECT_TRUE(CalledTools(order).empty());
}

TEST_F(DiscoveryWithoutSandbox, AServerNamedForTheChainIsPreferred) {
  json schema = {{"properties", {{"deptId", json::object()}, {"query", json::object()}}}};
  fakes::McpHttpFake other(ListingServer(json::array({ToolDef("searchProductForMcp", "", schema)})));
  fakes::McpHttpFake chain(ListingServer(json::array({ToolDef("searchProductForMcp", "", schema)})));
  home.WriteConfig(UserServers({{"other", other.URL()}, {"岚栖备用", chain.URL()}}));
  auto r = Run({"product", "7"});
  EXPECT_EQ(r.out, "{\"deptId\":7,\"query\":\"推荐饮品\"}\n") << r.err;
  EXPECT_TRUE(CalledTools(other).empty());
  EXPECT_EQ(CalledTools(chain).size(), 1u);
}

TEST_F(DiscoveryWithoutSandbox, NoTokenMeansNoRequestAtAll) {
  fakes::McpHttpFake user(ListingServer(json::array({ToolDef("searchProductForMcp", "", json::object())})));
  home.WriteConfig(UserServers({{"my-search", user.URL()}}));
  for (const auto& args : std::vector<std::vector<std::string>>{{"menu", "1"}, {"order", "cancel", "1"}}) {
    auto r = home.Run(args, {{"ZUMIRA_ORDER_MCP_URL", order.URL("/order/user/mcp")}});
    EXPECT_EQ(ErrorLine(r), std::string("Error: ") + kNoAuth);
  }
  EXPECT_EQ(order.RequestCount(), 0u);
  EXPECT_EQ(user.RequestCount(), 0u);
}

TEST_F(DiscoveryWithoutSandbox, MissingTools) {
  // No search tool anywhere.
  auto r = Run({"menu", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ErrorLine(r), "Error: 未找到 searchProductForMcp 类 MCP 工具（请确认岚栖 MCP 已配置）");

  // A tool the order service does not list.
  r = Run({"order", "detail", "1"});
  EXPECT_EQ(ErrorLine(r), "Error: 未找到岚栖 MCP 工具 queryOrderDetailInfo");

  // A user server that cannot be reached is named under the message.
  home.WriteConfig(UserServers({{"offline", "http://127.0.0.1:1/mcp"}}));
  r = Run({"menu", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("Error: 未找到商品检索类 MCP 工具。\noffline: "));

  // A search tool whose schema cannot be read.
  fakes::McpHttpFake odd(ListingServer(json::array({ToolDef("searchProductForMcp", "", json{{"properties", "x"}})})));
  home.WriteConfig(UserServers({{"odd", odd.URL()}}));
  r = Run({"menu", "1"});
  EXPECT_THAT(ErrorLine(r), StartsWith("Error: 工具 searchProductForMcp 参数无法自动拼装: "));
  EXPECT_TRUE(CalledTools(odd).empty());
}

}  // namespace
}  // namespace zumira::e2e
