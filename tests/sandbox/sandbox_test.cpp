// The order sandbox as a separate process: a whole order through the project's own MCP client in
// every reply style, the tools' failure envelopes, the HTTP side of sessions and errors, the bearer
// token, and how the process starts and stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "env/vars.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"
#include "platform/subprocess.h"
#include "testing/support.h"

namespace zumira {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Used by default on both sides: the Sandbox passes it to the process, and OrderServer and Raw
// send it. Several tests also search output for this exact text to show that the token is not
// printed.
constexpr const char* kToken = "sandbox-test-token-7f3a9c";
// The build supplies the directory as a string literal, which is joined to the file name at
// compile time.
const std::string kSandbox = ZUMIRA_BUILD_DIR "/order-sandbox";
const std::string kData = ZUMIRA_TESTS_DIR "/../tools/order-sandbox/data/sandbox.json";

// HOME is a fresh directory (the client's call log lands there), and the order service's endpoint
// is on loopback, as a user pointing the program at the sandbox would set it. Set at static
// initialisation, before any test.
[[maybe_unused]] const testing::ProcessHome kProcessHome("http://127.0.0.1/order/user/mcp");

// One sandbox process on a system-chosen port; its standard error is kept in a file. It is stopped
// (standard input closed) when the object goes, and bounded by --max-seconds in any case.
class Sandbox {
 public:
  // Extra arguments are appended after the defaults, so a test can give an option again: a later
  // "--max-seconds 1" takes the place of the 60. With add_token false the test has to supply the
  // token itself.
  explicit Sandbox(std::vector<std::string> args = {}, bool add_token = true) {
    // Without this check a missing binary would show up only as a shell error in the stderr file
    // and an empty first line.
    if (::access(kSandbox.c_str(), X_OK) != 0) {
      throw std::runtime_error(kSandbox + " is missing: build the order-sandbox target before test_sandbox");
    }
    // "sh" fills $0, so "$@" starts at the sandbox path. The exec replaces the shell, which gives
    // the sandbox the pid that Signal() uses and makes its exit status the one that is waited for.
    // The file path travels in an environment variable and needs no quoting inside the script.
    std::vector<std::string> cmd = {
        "-c", "exec \"$@\" 2>>\"$SANDBOX_STDERR\"", "sh", kSandbox, "--exit-on-stdin-eof", "--max-seconds", "60"};
    if (add_token) cmd.insert(cmd.end(), {"--token", kToken});
    cmd.insert(cmd.end(), args.begin(), args.end());
    // The context covers the whole life of the object and is longer than the default 60 seconds of
    // --max-seconds, so the process's own limit comes first.
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(90));
    ctx_ = ctx;
    cancel_ = cancel;
    auto proc = platform::Subprocess::Start(ctx_, {"/bin/sh", cmd, {"SANDBOX_STDERR=" + dir_.Sub("stderr")}});
    if (!proc) throw std::runtime_error(proc.error().message());
    proc_ = std::move(*proc);
    // The address line doubles as the ready signal: once it has been read the tests connect
    // without retrying.
    first_line_ = ReadLine(std::chrono::seconds(10));
    std::string prefix = "listening http://127.0.0.1:";
    // On any other first line the port stays 0 and the URL empty. The constructor does not throw
    // then; tests assert port() > 0 and print first_line() as the reason.
    if (first_line_.rfind(prefix, 0) == 0) {
      // atoi stops at the "/" that follows the port.
      port_ = std::atoi(first_line_.c_str() + prefix.size());
      url_ = first_line_.substr(std::string("listening ").size());
    }
  }

  // The orderly stop has to come before the cancel, because the reads in Stop() run under a
  // context derived from ctx_.
  ~Sandbox() {
    Stop();
    cancel_();
  }

  // Closes standard input and waits (at most 10 s) for the process to end; its exit outcome.
  base::Status Stop() {
    // Only the first call stops anything. Later ones, the destructor's included, return the stored
    // outcome, so a test may call Stop() itself to look at the result or at the finished log.
    if (!stopped_) {
      stopped_ = true;
      // The process was started with --exit-on-stdin-eof, so closing its input is the request to
      // end.
      proc_->CloseStdin();
      // The end of standard output marks the end of the process. Reading up to it first puts the
      // time limit on the read, before the plain Wait().
      DrainUntilExit(std::chrono::seconds(10));
      outcome_ = proc_->Wait();
    }
    return outcome_;
  }

  // Waits up to `limit` for the process to end by itself, without closing its input.
  base::Status WaitExit(std::chrono::seconds limit) {
    // Set so that the destructor does not close the input and wait a second time for a process
    // already waited for.
    stopped_ = true;
    DrainUntilExit(limit);
    outcome_ = proc_->Wait();
    return outcome_;
  }

  // Call this before Stop() or WaitExit(): once the process has been waited for, its pid may
  // belong to another one.
  void Signal(int sig) { ::kill(proc_->pid(), sig); }
  // Tells a process that had to be killed from one that ended by itself.
  bool killed() const { return proc_->killed(); }

  int port() const { return port_; }
  const std::string& url() const { return url_; }
  const std::string& first_line() const { return first_line_; }
  // Can be read at any time, but the log is sure to be complete only after the process has ended.
  std::string Stderr() const { return testing::ReadFileOrEmpty(dir_.Sub("stderr")); }

 private:
  std::string ReadLine(std::chrono::seconds limit) {
    auto [ctx, cancel] = base::Context::WithTimeout(ctx_, limit);
    std::string line;
    char c;
    while (true) {
      // One byte at a time, so that nothing beyond the newline is taken from the stream. On a
      // time-out, an error or the end of output the part read so far is returned, and the
      // constructor's prefix check sorts it out.
      auto n = proc_->Read(ctx, &c, 1);
      if (!n || *n == 0 || c == '\n') break;
      line += c;
    }
    cancel();
    return line;
  }

  // Reads standard output until it ends; a process still there after `limit` is killed.
  void DrainUntilExit(std::chrono::seconds limit) {
    auto [ctx, cancel] = base::Context::WithTimeout(ctx_, limit);
    char buf[256];
    while (true) {
      auto n = proc_->Read(ctx, buf, sizeof buf);
      // An error, which includes the expired limit, and a read of 0 bytes both end the loop; what
      // was read is discarded.
      if (!n || *n == 0) break;
    }
    cancel();
  }

  // Declared first and so destroyed last: the directory with the stderr file outlives the process
  // object.
  testing::TempDir dir_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::unique_ptr<platform::Subprocess> proc_;
  std::string first_line_;
  std::string url_;
  int port_ = 0;
  bool stopped_ = false;
  base::Status outcome_;
};

// The client configuration for one sandbox. Passing another token is how a test gets the client
// refused.
config::MCPServerCfg OrderServer(const std::string& url, const std::string& token = kToken) {
  config::MCPServerCfg srv;
  srv.Name = "岚栖咖啡点单mcp工具";
  srv.Transport = "streamable";
  srv.URL = url;
  srv.Headers = config::StringMap{{"Authorization", "Bearer " + token}};
  srv.Timeout = 10;
  return srv;
}

// Calls a tool and decodes its envelope; a call error or a text that is not JSON fails the test.
json Call(mcpbridge::ToolSession& sess, const std::string& tool, const json& args) {
  // A tool that refuses its arguments still counts as a successful call here; the refusal is in
  // the envelope, which the caller has to check. Only transport and protocol errors make res.ok()
  // false.
  auto res = sess.CallTool(base::Context::Background(), tool, args.dump());
  EXPECT_TRUE(res.ok()) << tool << ": " << (res.Err ? res.Err->message() : "");
  // With exceptions turned off, bad JSON gives a discarded value, which is_object() reports as
  // false.
  json env = json::parse(res.Text, nullptr, false);
  EXPECT_TRUE(env.is_object()) << tool << " gave " << res.Text;
  // An empty object instead of a bad value lets callers go on using value() and operator[]; their
  // own checks then fail without a type error being thrown.
  return env.is_object() ? env : json::object();
}

json Data(const json& env) {
  // The defaults are failing values, so an envelope that lacks code or success does not pass as a
  // good one.
  EXPECT_EQ(env.value("code", -1), 0) << env.dump();
  EXPECT_EQ(env.value("success", false), true) << env.dump();
  return env.contains("data") ? env["data"] : json();
}

mcpbridge::ToolSession Open(const std::string& url) {
  auto sess = mcpbridge::OpenToolSession(base::Context::Background(), OrderServer(url));
  // The function has to return a session, so it throws instead of using an assertion; GoogleTest
  // reports the exception as a failure of the calling test.
  if (!sess) throw std::runtime_error("open: " + sess.error().message());
  return std::move(*sess);
}

struct Mode {
  // Becomes the test's name suffix, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
};

class SandboxOrder : public ::testing::TestWithParam<Mode> {};

// One customer's path from listing stores to cancelling, in which each step feeds the next: SKU
// codes from the search and the variant go into the order, and the order id goes into the query
// and the cancellation. The same steps run in each reply style, so the style must not change any
// answer.
TEST_P(SandboxOrder, WholeOrderThroughTheClient) {
  Sandbox sb(GetParam().args);
  ASSERT_GT(sb.port(), 0) << sb.first_line();
  EXPECT_EQ(sb.url(), "http://127.0.0.1:" + std::to_string(sb.port()) + "/order/user/mcp");

  auto sess = Open(sb.url());
  auto tools = sess.ListTools(base::Context::Background());
  ASSERT_TRUE(tools) << tools.error().message();
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.Name);
  // ElementsAre fixes the order of the tools as well as their names.
  EXPECT_THAT(names, ElementsAre("queryShopList", "searchProductForMcp", "queryProductDetailInfo", "switchProduct",
                                 "previewOrder", "createOrder", "queryOrderDetailInfo", "cancelOrder"));
  // Each schema names the arguments the program builds, with their JSON types.
  const std::map<std::string, std::map<std::string, std::string>> want = {
      {"queryShopList", {{"latitude", "number"}, {"longitude", "number"}, {"deptName", "string"}}},
      {"searchProductForMcp", {{"deptId", "integer"}, {"query", "string"}}},
      {"queryProductDetailInfo", {{"deptId", "integer"}, {"productId", "integer"}}},
      {"switchProduct", {{"deptId", "integer"}, {"productId", "integer"}, {"attributeCodeList", "array"}}},
      {"previewOrder", {{"deptId", "integer"}, {"productList", "array"}, {"couponCodeList", "array"}}},
      {"createOrder",
       {{"deptId", "integer"},
        {"latitude", "number"},
        {"longitude", "number"},
        {"productList", "array"},
        {"couponCodeList", "array"}}},
      {"queryOrderDetailInfo", {{"orderId", "string"}}},
      {"cancelOrder", {{"orderId", "string"}}},
  };
  for (const auto& t : *tools) {
    EXPECT_FALSE(t.Description.empty()) << t.Name;
    json schema = json::parse(t.InputSchema, nullptr, false);
    ASSERT_TRUE(schema.is_object()) << t.Name;
    EXPECT_EQ(schema["type"], "object") << t.Name;
    std::map<std::string, std::string> props;
    for (const auto& [k, v] : schema["properties"].items()) props[k] = v["type"].get<std::string>();
    // The whole map is compared, so an argument missing from a schema, an added one or a changed
    // type all fail. at() throws for a tool that is not in the table, so a new tool needs an entry
    // above.
    EXPECT_EQ(props, want.at(t.Name)) << t.Name;
    for (const auto& r : schema["required"])
      EXPECT_TRUE(props.count(r.get<std::string>())) << t.Name << " requires " << r;
    // True for previewOrder and createOrder, whose order lines share one shape.
    if (props.count("productList")) {
      const json& item = schema["properties"]["productList"]["items"]["properties"];
      EXPECT_EQ(item["amount"]["type"], "integer");
      EXPECT_EQ(item["productId"]["type"], "integer");
      EXPECT_EQ(item["skuCode"]["type"], "string");
    }
  }

  // Stores nearest first; standing at the 国贸 store puts it first at distance 0.
  json shops = Data(Call(sess, "queryShopList", {{"latitude", 39.9093}, {"longitude", 116.4588}}));
  ASSERT_EQ(shops.size(), 6u);
  EXPECT_EQ(shops[0]["deptId"], 363457);
  EXPECT_EQ(shops[0]["deptName"], "岚栖咖啡(国贸店)");
  EXPECT_EQ(shops[0]["distance"], 0);
  // Neighbours are compared pairwise, which allows two stores at equal distance.
  for (size_t i = 1; i < shops.size(); ++i) EXPECT_LE(shops[i - 1]["distance"], shops[i]["distance"]);
  // Part of a store name is enough to narrow the list.
  json named = Data(Call(sess, "queryShopList", {{"latitude", 39.9}, {"longitude", 116.4}, {"deptName", "中关村"}}));
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0]["deptId"], 363459);

  json lattes = Data(Call(sess, "searchProductForMcp", {{"deptId", 363457}, {"query", "拿铁"}}));
  std::vector<std::string> found;
  for (const auto& p : lattes) {
    found.push_back(p["productName"].get<std::string>());
    EXPECT_TRUE(p["productId"].is_number_integer());
    EXPECT_FALSE(p["skuCode"].get<std::string>().empty());
  }
  EXPECT_THAT(found, ElementsAre("拿铁", "燕麦拿铁", "生椰拿铁", "抹茶拿铁"));
  // An empty query and a missing one both list what the store sells: 8 products here, 5 in store
  // 363459.
  EXPECT_EQ(Data(Call(sess, "searchProductForMcp", {{"deptId", 363457}, {"query", ""}})).size(), 8u);
  EXPECT_EQ(Data(Call(sess, "searchProductForMcp", {{"deptId", 363459}})).size(), 5u) << "no query lists all";
  // Two words separated by a space make one query and still find a product.
  EXPECT_EQ(Data(Call(sess, "searchProductForMcp", {{"deptId", 363457}, {"query", "冰 燕麦"}})).size(), 1u);
  // Index 1 is 燕麦拿铁 by the order checked above. The order lines below pair this SKU with product
  // 1003, and a SKU that does not belong to its product is refused.
  std::string oat_sku = lattes[1]["skuCode"].get<std::string>();

  json detail = Data(Call(sess, "queryProductDetailInfo", {{"deptId", 363457}, {"productId", 1001}}));
  ASSERT_EQ(detail["attributes"].size(), 2u);
  EXPECT_EQ(detail["attributes"][0]["name"], "杯型");
  std::string large;
  // The code of 大杯 is looked up by name, so the test does not depend on how the data file numbers
  // its options.
  for (const auto& o : detail["attributes"][0]["options"]) {
    if (o["name"] == "大杯") large = o["code"].get<std::string>();
  }
  // An empty code would make the next call test something else, so the test stops here.
  ASSERT_FALSE(large.empty());

  // A variant by option code and by option name together.
  json iced_large = Data(
      Call(sess, "switchProduct", {{"deptId", 363457}, {"productId", 1001}, {"attributeCodeList", {large, "冰"}}}));
  EXPECT_EQ(iced_large["productId"], 1001);
  EXPECT_EQ(iced_large["skuName"], "大杯/冰");
  EXPECT_EQ(iced_large["price"], 28);
  std::string latte_sku = iced_large["skuCode"].get<std::string>();
  // The chosen variant must not be the SKU that the search listed for the same product.
  EXPECT_NE(latte_sku, lattes[0]["skuCode"].get<std::string>());

  // json::array spells out the outer type; nlohmann/json otherwise has to guess from nested braces
  // whether an array or an object is meant.
  json lines = json::array({{{"amount", 2}, {"productId", 1001}, {"skuCode", latte_sku}},
                            {{"amount", 1}, {"productId", 1003}, {"skuCode", oat_sku}}});
  json preview =
      Data(Call(sess, "previewOrder", {{"deptId", 363457}, {"productList", lines}, {"couponCodeList", {"CP20OFF5"}}}));
  EXPECT_EQ(preview["totalAmount"], 84);  // 2 × 28 + 28
  EXPECT_EQ(preview["discountAmount"], 5);
  EXPECT_EQ(preview["payAmount"], 79);
  std::vector<std::string> usable;
  for (const auto& c : preview["availableCouponList"]) usable.push_back(c["couponCode"].get<std::string>());
  // All three coupons are usable at a total of 84. With a single latte CP50OFF12 is refused, as
  // the failure cases below show.
  EXPECT_THAT(usable, ElementsAre("CP20OFF5", "CP50OFF12", "CPNEW3"));

  json created = Data(Call(sess, "createOrder",
                           {{"deptId", 363457},
                            {"latitude", 39.9093},
                            {"longitude", 116.4588},
                            {"productList", lines},
                            {"couponCodeList", {"CP50OFF12", "CPNEW3"}}}));
  std::string order_id = created["orderId"].get<std::string>();
  EXPECT_THAT(order_id, ::testing::MatchesRegex("[0-9]{16}"));
  // The two coupons together take 15 off: 84 - 15 = 69.
  EXPECT_EQ(created["payAmount"], 69);
  // A payment link of the order service's web domain, carrying the order id.
  std::string pay = created["payOrderUrl"].get<std::string>();
  // The middle of the host comes from env::OrderDomainWord(), so the test does not spell out the
  // domain itself.
  EXPECT_THAT(pay, AllOf(::testing::StartsWith("https://pay."), HasSubstr(env::OrderDomainWord()),
                         ::testing::EndsWith("?orderId=" + order_id)));
  // The session is closed before the next one opens, so what follows can only come from state the
  // server keeps outside sessions.
  EXPECT_TRUE(sess.Close());

  // Orders outlive the session that made them, as every command opens its own session.
  auto later = Open(sb.url());
  json shown = Data(Call(later, "queryOrderDetailInfo", {{"orderId", order_id}}));
  EXPECT_EQ(shown["status"], "待支付");
  EXPECT_EQ(shown["payAmount"], 69);
  ASSERT_EQ(shown["productList"].size(), 2u);
  EXPECT_EQ(shown["productList"][0]["skuCode"], latte_sku);
  EXPECT_EQ(shown["productList"][0]["amount"], 2);
  EXPECT_EQ(shown["takeMealCode"], "生成中") << "no pickup code before payment";

  json cancelled = Data(Call(later, "cancelOrder", {{"orderId", order_id}}));
  EXPECT_EQ(cancelled["status"], "已取消");
  // A fresh query shows that the cancellation was stored, not just reported in the reply to
  // cancelOrder.
  EXPECT_EQ(Data(Call(later, "queryOrderDetailInfo", {{"orderId", order_id}}))["status"], "已取消");
  json again = Call(later, "cancelOrder", {{"orderId", order_id}});
  EXPECT_EQ(again["success"], false);
  // Cancelling twice is a conflict, not a silent success, and the message names the state the
  // order is already in.
  EXPECT_EQ(again["code"], 409);
  EXPECT_THAT(again["msg"].get<std::string>(), HasSubstr("已取消"));
}

// The last mode leaves out --data and --reply and so runs on the sandbox's defaults. It goes
// through the same checks, which means the default data has to hold the same stores, products and
// coupons.
INSTANTIATE_TEST_SUITE_P(ReplyStyles, SandboxOrder,
                         ::testing::Values(Mode{"json", {"--data", kData, "--reply", "json"}},
                                           Mode{"sse", {"--data", kData, "--reply", "sse"}},
                                           Mode{"stateless_sse", {"--data", kData, "--reply", "sse", "--no-session"}},
                                           Mode{"stateless_default_data", {"--no-session"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SandboxTools, FailuresComeBackInTheEnvelope) {
  Sandbox sb({"--data", kData});
  ASSERT_GT(sb.port(), 0) << sb.first_line();
  auto sess = Open(sb.url());
  // A line that is valid by itself, so that in the cases using it the only fault is the coupon or
  // the missing position.
  json ok_line = {{"amount", 1}, {"productId", 1001}, {"skuCode", "SK1001MH"}};
  // Builds order arguments for store 363457; the keys in extra are added, or replace those already
  // there.
  auto order = [](json lines, json extra = json::object()) {
    json a = {{"deptId", 363457}, {"productList", std::move(lines)}};
    a.update(extra);
    return a;
  };
  struct Case {
    const char* tool;
    json args;
    // The code inside the envelope, not an HTTP status.
    int code;
    // A part of the message is enough to match.
    const char* msg;
  };
  // Types are strict: "39.9" is not taken as a number, nor "363457" or 363457.5 as a store id. In
  // these cases 400 stands for arguments that are malformed or break a rule, and 404 for
  // well-formed ones that name something absent. The second includes a product that exists but is
  // not sold in the given store, and a SKU that product 1001 does not have.
  const std::vector<Case> cases = {
      {"queryShopList", {{"latitude", "39.9"}, {"longitude", 116.4}}, 400, "latitude 必须是数字"},
      {"queryShopList", {{"latitude", 91}, {"longitude", 116.4}}, 400, "latitude 超出范围"},
      {"queryShopList", {{"longitude", 116.4}}, 400, "缺少参数 latitude"},
      {"searchProductForMcp", {{"deptId", 1}, {"query", "拿铁"}}, 404, "门店不存在"},
      {"searchProductForMcp", {{"deptId", "363457"}}, 400, "deptId 必须是正整数"},
      {"searchProductForMcp", {{"deptId", 363457.5}}, 400, "deptId 必须是正整数"},
      {"searchProductForMcp", {{"deptId", 363457}, {"query", 7}}, 400, "query 必须是字符串"},
      {"queryProductDetailInfo", {{"deptId", 363459}, {"productId", 1004}}, 404, "没有商品 productId=1004"},
      {"switchProduct", {{"deptId", 363457}, {"productId", 1004}, {"attributeCodeList", {"热"}}}, 404, "没有规格 热"},
      {"switchProduct",
       {{"deptId", 363457}, {"productId", 1001}, {"attributeCodeList", {"中杯", "大杯"}}},
       400,
       "只能选一项"},
      {"switchProduct", {{"deptId", 363457}, {"productId", 1001}, {"attributeCodeList", "大杯"}}, 400, "字符串数组"},
      {"previewOrder", order(json::array()), 400, "productList 不能为空"},
      {"previewOrder", order("SK1001MH"), 400, "productList 必须是数组"},
      {"previewOrder", order({{{"amount", 1}, {"productId", 1001}, {"skuCode", "2-1_102"}}}), 400, "规格属性编码"},
      {"previewOrder", order({{{"amount", 1}, {"productId", 1001}, {"skuCode", "SK1002MH"}}}), 404,
       "没有规格 skuCode=SK1002MH"},
      {"previewOrder", order({{{"amount", 0}, {"productId", 1001}, {"skuCode", "SK1001MH"}}}), 400, "amount"},
      {"previewOrder", order({{{"amount", 1.5}, {"productId", 1001}, {"skuCode", "SK1001MH"}}}), 400, "amount"},
      {"previewOrder", order({{{"amount", 1}, {"productId", 1001}, {"skuCode", 5}}}), 400, "skuCode"},
      {"previewOrder", order(json::array({ok_line}), {{"couponCodeList", {"NOPE"}}}), 404, "优惠券不存在：NOPE"},
      {"previewOrder", order(json::array({ok_line}), {{"couponCodeList", {"CP50OFF12"}}}), 400, "未满足使用门槛"},
      {"previewOrder", order(json::array({ok_line}), {{"couponCodeList", {"CPNEW3", "CPNEW3"}}}), 400, "优惠券重复"},
      {"createOrder", order(json::array({ok_line}), {{"longitude", 116.4}}), 400, "缺少参数 latitude"},
      {"queryOrderDetailInfo", {{"orderId", "2025010100000001"}}, 404, "订单不存在"},
      {"queryOrderDetailInfo", {{"orderId", "abc"}}, 400, "数字订单号"},
      {"queryOrderDetailInfo", {{"orderId", true}}, 400, "orderId 必须是字符串"},
      {"cancelOrder", json::object(), 400, "缺少参数 orderId"},
  };
  for (const auto& c : cases) {
    // Names the tool and its arguments when a check inside the loop or inside Call() fails.
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    json env = Call(sess, c.tool, c.args);
    EXPECT_EQ(env["success"], false);
    EXPECT_EQ(env["code"], c.code);
    EXPECT_TRUE(env["data"].is_null());
    EXPECT_THAT(env["msg"].get<std::string>(), HasSubstr(c.msg));
  }
  // A failed create leaves no order behind: the first order made afterwards is number 1 of the day.
  json made =
      Data(Call(sess, "createOrder", order(json::array({ok_line}), {{"latitude", 39.9}, {"longitude", 116.4}})));
  // The last eight digits count the orders. The createOrder case above was refused for its missing
  // latitude, so it must not have used up a number.
  EXPECT_THAT(made["orderId"].get<std::string>(), ::testing::EndsWith("00000001"));
  // A numeric order id is the same order.
  std::string id = made["orderId"].get<std::string>();
  // Sixteen digits fit into the 64-bit integer that stoll returns. The reply still gives the id as
  // a string.
  EXPECT_EQ(Data(Call(sess, "queryOrderDetailInfo", {{"orderId", std::stoll(id)}}))["orderId"], id);

  // An unknown tool is a protocol error, not an envelope.
  auto unknown = sess.CallTool(base::Context::Background(), "dropTable", "{}");
  // Here the call itself fails, unlike the refusals above, which arrive as successful calls
  // carrying an envelope.
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.Err->message(), HasSubstr("Unknown tool: dropTable"));
  // Well-formed JSON, but an array where the protocol wants an object of named arguments.
  auto bad_args = sess.CallTool(base::Context::Background(), "queryShopList", "[1,2]");
  ASSERT_FALSE(bad_args.ok());
  EXPECT_THAT(bad_args.Err->message(), HasSubstr("arguments 必须是对象"));
}

// Raw HTTP exchanges, to see status codes and headers the client hides.
class Raw {
 public:
  // An empty token means that no Authorization header is sent.
  explicit Raw(int port, std::string token = kToken) : cli_("127.0.0.1", port), token_(std::move(token)) {
    // Both limits are in seconds; they keep a server that does not answer from hanging the test.
    cli_.set_connection_timeout(5);
    cli_.set_read_timeout(10);
  }

  // An empty session leaves the Mcp-Session-Id header out, as for the first request of a client.
  httplib::Result Post(const std::string& body, const std::string& session = "") {
    return cli_.Post("/order/user/mcp", Headers(session), body, "application/json");
  }
  httplib::Result Delete(const std::string& session) { return cli_.Delete("/order/user/mcp", Headers(session)); }
  httplib::Result Get(const std::string& path = "/order/user/mcp") { return cli_.Get(path, Headers("")); }

  static std::string Request(int id, const std::string& method) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", json::object()}}.dump();
  }

 private:
  httplib::Headers Headers(const std::string& session) const {
    // MCP's streamable HTTP transport asks clients to accept both reply forms; the server picks
    // one.
    httplib::Headers h = {{"Accept", "application/json, text/event-stream"}};
    if (!token_.empty()) h.emplace("Authorization", "Bearer " + token_);
    if (!session.empty()) h.emplace("Mcp-Session-Id", session);
    return h;
  }

  httplib::Client cli_;
  std::string token_;
};

// A failed exchange gives a JSON null and an unparsable body a discarded value, so neither throws
// here.
json Body(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

TEST(SandboxHttp, SessionsAreIssuedRequiredAndEnded) {
  Sandbox sb({"--data", kData});
  ASSERT_GT(sb.port(), 0) << sb.first_line();
  Raw raw(sb.port());

  auto init = raw.Post(Raw::Request(1, "initialize"));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->status, 200);
  std::string sid = init->get_header_value("Mcp-Session-Id");
  EXPECT_THAT(sid, ::testing::MatchesRegex("[0-9a-f]{32}"));
  json result = Body(init)["result"];
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  EXPECT_EQ(result["serverInfo"]["name"], "order-sandbox");
  // The same request with the same JSON-RPC id still opens a new session.
  EXPECT_NE(raw.Post(Raw::Request(1, "initialize"))->get_header_value("Mcp-Session-Id"), sid) << "a fresh id each time";

  struct Case {
    const char* what;
    std::string body;
    std::string session;
    int status;
    int rpc_code;  // 0: a result
  };
  // The HTTP status and the JSON-RPC code are checked separately. An unknown method or tool is a
  // valid request and gets 200 with the error in the body; a message that cannot be read as a
  // single JSON-RPC 2.0 request gets 400. A missing session id is a 400, while an id the server
  // does not know is a 404.
  const std::vector<Case> cases = {
      {"no session id", Raw::Request(2, "tools/list"), "", 400, -32000},
      {"unknown session id", Raw::Request(2, "tools/list"), "feedface", 404, -32001},
      {"listing", Raw::Request(2, "tools/list"), sid, 200, 0},
      {"ping", Raw::Request(3, "ping"), sid, 200, 0},
      {"unknown method", Raw::Request(4, "resources/list"), sid, 200, -32601},
      {"unknown tool", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"nope"}})", sid, 200, -32602},
      {"malformed JSON", R"({"jsonrpc":"2.0","id":6,"method":)", sid, 400, -32700},
      {"batch", "[" + Raw::Request(7, "ping") + "]", sid, 400, -32600},
      {"id that is an object", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", sid, 400, -32600},
      {"not JSON-RPC 2.0", R"({"jsonrpc":"1.0","id":8,"method":"ping"})", sid, 400, -32600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = raw.Post(c.body, c.session);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // Errors come as JSON too, so a client can parse the body whatever the status.
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    json body = Body(r);
    if (c.rpc_code == 0) {
      EXPECT_TRUE(body.contains("result")) << r->body;
    } else {
      EXPECT_EQ(body["error"]["code"], c.rpc_code) << r->body;
      EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
    }
  }

  // A message without an id is a notification: it is accepted with 202 and gets no reply body.
  auto note = raw.Post(R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})", sid);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->status, 202);
  EXPECT_EQ(note->body, "");

  // 1,048,576 spaces and "{}" come to two bytes more than 1 MiB. Leading spaces are legal in JSON,
  // so it is the size that gets the body refused, not its syntax.
  auto big = raw.Post(std::string(1 << 20, ' ') + "{}", sid);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_THAT(big->body, HasSubstr("请求体过大"));
  EXPECT_EQ(raw.Post(Raw::Request(9, "ping"), sid)->status, 200) << "the server goes on after a refused body";

  // The endpoint exists but does not take GET; an unknown path gives 404 instead.
  EXPECT_EQ(raw.Get()->status, 405);
  EXPECT_EQ(raw.Get("/elsewhere")->status, 404);

  EXPECT_EQ(raw.Delete(sid)->status, 200);
  EXPECT_EQ(raw.Post(Raw::Request(10, "tools/list"), sid)->status, 404) << "ended sessions are gone";
  // Ending a session twice is reported, since the id is unknown by then.
  EXPECT_EQ(raw.Delete(sid)->status, 404);
}

TEST(SandboxHttp, EventStreamAndStatelessReplies) {
  Sandbox sse({"--data", kData, "--reply", "sse"});
  ASSERT_GT(sse.port(), 0) << sse.first_line();
  Raw raw(sse.port());
  auto init = raw.Post(Raw::Request(1, "initialize"));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->get_header_value("Content-Type"), "text/event-stream");
  // Each reply is one event: a line naming it, one data line with the whole JSON message, and an
  // empty line to end it.
  ASSERT_THAT(init->body, ::testing::StartsWith("event: message\ndata: {"));
  EXPECT_THAT(init->body, ::testing::EndsWith("}\n\n"));
  // No brace comes before the message, so the text from the first "{" is the JSON; the line breaks
  // after it are white space to the parser.
  json msg = json::parse(init->body.substr(init->body.find('{')), nullptr, false);
  EXPECT_EQ(msg["id"], 1);
  EXPECT_EQ(msg["result"]["serverInfo"]["name"], "order-sandbox");

  Sandbox stateless({"--data", kData, "--no-session"});
  ASSERT_GT(stateless.port(), 0) << stateless.first_line();
  Raw plain(stateless.port());
  auto first = plain.Post(Raw::Request(1, "initialize"));
  ASSERT_TRUE(first);
  // Without sessions no id is issued, and tools/list below is answered without one.
  EXPECT_FALSE(first->has_header("Mcp-Session-Id"));
  auto list = plain.Post(Raw::Request(2, "tools/list"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(Body(list)["result"]["tools"].size(), 8u);
  // There is no session to end, so the method itself is refused, whatever id is sent.
  EXPECT_EQ(plain.Delete("anything")->status, 405);
}

TEST(SandboxAuth, OnlyTheRightBearerTokenGetsIn) {
  Sandbox sb({"--data", kData});
  ASSERT_GT(sb.port(), 0) << sb.first_line();
  const std::string token = kToken;
  struct Case {
    std::string header;  // the whole Authorization value; empty: none sent
    int status;
  };
  // Tokens one character short and one character long show that a matching prefix is not enough.
  // The last case shows what is tolerated: the scheme in lower case, and extra spaces around the
  // token.
  const std::vector<Case> cases = {
      {"", 401},
      {"Bearer ", 401},
      {"Bearer " + token.substr(0, token.size() - 1), 401},
      {"Bearer " + token + "x", 401},
      {"Basic " + token, 401},
      {token, 401},
      {"Bearer " + token, 200},
      {"bearer  " + token + " ", 200},
  };
  httplib::Client cli("127.0.0.1", sb.port());
  for (const auto& c : cases) {
    SCOPED_TRACE("Authorization: " + c.header);
    httplib::Headers h;
    if (!c.header.empty()) h.emplace("Authorization", c.header);
    auto r = cli.Post("/order/user/mcp", h, Raw::Request(1, "initialize"), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 401) {
      EXPECT_THAT(r->body, HasSubstr("unauthorized"));
      // The reply to a near miss must not reveal the token that was expected.
      EXPECT_THAT(r->body, Not(HasSubstr(token)));
    }
  }
  EXPECT_EQ(cli.Delete("/order/user/mcp", httplib::Headers{{"Mcp-Session-Id", "x"}})->status, 401)
      << "DELETE needs the token too";

  // Through the client: the failure names the status and the body, and counts as an expired
  // order-service token.
  auto sess = mcpbridge::OpenToolSession(base::Context::Background(), OrderServer(sb.url(), "wrong-token"));
  ASSERT_FALSE(sess);
  EXPECT_THAT(sess.error().message(),
              AllOf(HasSubstr("HTTP 401: "), HasSubstr("unauthorized"), HasSubstr("token无效")));
  // Callers can recognise the case by the error's identity instead of searching its text.
  EXPECT_TRUE(base::Is(sess.error(), mcpbridge::ErrOrderTokenInvalid()));

  // Stopping first makes sure the log is complete before it is read.
  EXPECT_TRUE(sb.Stop());
  EXPECT_THAT(sb.Stderr(), AllOf(HasSubstr("unauthorized -> 401"), Not(HasSubstr(token))));
}

// The token may come from a file only its owner can read, so that it never shows on a command line.
TEST(SandboxAuth, TokenFromAPrivateFile) {
  testing::TempDir dir;
  std::string file = dir.Sub("token");
  // The trailing newline is not part of the token: the requests below send it without one and are
  // let in.
  testing::WriteFileOrDie(file, std::string(kToken) + "\n");
  // The mode must be set before the start, as the sandbox refuses a token file that others can
  // read.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // The default --token has to be left out, because giving both options is an error.
  Sandbox sb({"--data", kData, "--token-file", file}, false);
  ASSERT_GT(sb.port(), 0) << sb.first_line() << sb.Stderr();
  httplib::Client cli("127.0.0.1", sb.port());
  // The second token shows that the file's content is really compared, not just that some token
  // was given.
  for (auto [token, status] : {std::pair{std::string(kToken), 200}, std::pair{std::string("other"), 401}}) {
    auto r = cli.Post("/order/user/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                      Raw::Request(1, "initialize"), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << token;
  }
}

// The listening socket of a port, read from the kernel's table: its local address.
std::vector<std::string> ListenAddresses(int port) {
  std::vector<std::string> out;
  // Room for the colon, four hex digits and the terminating zero.
  char want[8];
  // The kernel writes ports as four upper-case hex digits: 8080 becomes ":1F90".
  std::snprintf(want, sizeof want, ":%04X", port);
  // Sockets for IPv6 have a table of their own, so a listener there would be found as well.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(testing::ReadFileOrEmpty(table));
    std::string line;
    // Skips the line of column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      f >> slot >> local >> remote >> state;
      // State 0A is LISTEN. Established connections that use the same local port are left out.
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want) out.push_back(local);
    }
  }
  return out;
}

TEST(SandboxProcess, ListensOnLoopbackOnlyAndStopsByItself) {
  {
    Sandbox sb({"--data", kData});
    ASSERT_GT(sb.port(), 0) << sb.first_line();
    char loopback[16];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", sb.port());
    // Exactly one listener: a second one on another address or on IPv6 would fail too.
    EXPECT_THAT(ListenAddresses(sb.port()), ElementsAre(loopback));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sb.Stop()) << "end of input: exit status 0";
    EXPECT_FALSE(sb.killed());
    // Far below the 60-second limit, so it was the closed input that ended the process and not the
    // clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_THAT(sb.Stderr(), HasSubstr("end of input"));
  }
  {
    Sandbox sb({"--data", kData});
    ASSERT_GT(sb.port(), 0) << sb.first_line();
    sb.Signal(SIGTERM);
    // A success outcome means the signal was handled and the process exited normally instead of
    // dying from it.
    EXPECT_TRUE(sb.WaitExit(std::chrono::seconds(5)));
    EXPECT_FALSE(sb.killed());
    EXPECT_THAT(sb.Stderr(), HasSubstr("SIGTERM"));
  }
  {
    Sandbox sb({"--data", kData, "--max-seconds", "1"});
    ASSERT_GT(sb.port(), 0) << sb.first_line();
    auto start = std::chrono::steady_clock::now();
    // Standard input is still open here, so neither that nor a signal can be the reason for the
    // end.
    EXPECT_TRUE(sb.WaitExit(std::chrono::seconds(8)));
    EXPECT_FALSE(sb.killed());
    // The clock starts after the process is already up, so part of its one second may be gone;
    // half a second leaves room for that and still shows that it did not quit at once.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_THAT(sb.Stderr(), HasSubstr("time limit"));
  }
}

TEST(SandboxProcess, RefusesBadOptionsAndBadData) {
  testing::TempDir dir;
  // Valid except that the store lists product 2, which the file does not define.
  std::string broken = dir.Sub("broken.json");
  testing::WriteFileOrDie(
      broken, R"({"products":[{"productId":1,"productName":"拿铁","skus":[{"skuCode":"A","price":25}]}],)"
              R"("stores":[{"deptId":7,"deptName":"店","latitude":39.9,"longitude":116.4,"productIds":[1,2]}]})");
  // Two stores share deptId 7; everything else in them is in order.
  std::string dup = dir.Sub("dup.json");
  testing::WriteFileOrDie(
      dup, R"({"products":[{"productId":1,"productName":"拿铁","skus":[{"skuCode":"A","price":25}]}],)"
           R"("stores":[{"deptId":7,"deptName":"店","latitude":39.9,"longitude":116.4,"productIds":[1]},)"
           R"({"deptId":7,"deptName":"店二","latitude":39.9,"longitude":116.4,"productIds":[1]}]})");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  std::string shared = dir.Sub("shared-token"), empty = dir.Sub("empty-token");
  testing::WriteFileOrDie(shared, std::string(kToken) + "\n");
  ::chmod(shared.c_str(), 0644);
  // Only a newline: with the proper mode the file can be read but holds no token, which is
  // reported like a missing --token.
  testing::WriteFileOrDie(empty, "\n");
  ::chmod(empty.c_str(), 0600);
  // Exit code 2 stands for bad options, token files included, and 1 for a data file that cannot be
  // used. There is no --host at all, so the listening address cannot be moved off loopback. A
  // --token of a single space counts as missing.
  const std::vector<Case> cases = {
      {{"--data", kData}, 2, "缺少 --token"},
      {{"--token-file", shared}, 2, "--token-file 须是本人所有、他人不可读写的普通文件（如 0600）：" + shared},
      {{"--token-file", dir.Sub("none")}, 2, "--token-file 无法读取：" + dir.Sub("none")},
      {{"--token-file", empty}, 2, "缺少 --token"},
      {{"--token-file", dir.path()}, 2, "--token-file 须是"},
      {{"--token", kToken, "--token-file", empty}, 2, "--token 与 --token-file 只能给一个"},
      {{"--token", " ", "--data", kData}, 2, "缺少 --token"},
      {{"--token", kToken, "--reply", "xml"}, 2, "--reply"},
      {{"--token", kToken, "--port", "70000"}, 2, "--port"},
      {{"--token", kToken, "--max-seconds", "0"}, 2, "--max-seconds"},
      {{"--token", kToken, "--path", "order"}, 2, "--path"},
      {{"--token", kToken, "--host", "0.0.0.0"}, 2, "未知参数：--host"},
      {{"--token", kToken, "--data", dir.Sub("missing.json")}, 1, "missing.json"},
      {{"--token", kToken, "--data", broken}, 1, "productIds 含有未知商品：2"},
      {{"--token", kToken, "--data", dup}, 1, "deptId 重复：7"},
  };
  testing::RunOptions run;
  run.home = dir.path();
  run.timeout = std::chrono::seconds(20);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = testing::Run(kSandbox, c.args, run);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Nothing on standard output means that no address was announced, so a caller waiting for that
    // line cannot mistake a refusal for a start.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Messages about a bad command line must not repeat the token, even when it was part of that
    // line.
    EXPECT_THAT(r.err, Not(HasSubstr(kToken)));
  }
  // The shipped data file loads, and a run that ends at once prints only the address.
  auto r = testing::Run(kSandbox, {"--token", kToken, "--data", kData, "--exit-on-stdin-eof"}, run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The pattern has to match the whole output, so nothing but this one line may be printed; the
  // port is chosen by the system and is left open.
  EXPECT_THAT(r.out, ::testing::MatchesRegex("listening http://127\\.0\\.0\\.1:[0-9]+/order/user/mcp\n"));
  EXPECT_THAT(r.err, Not(HasSubstr(kToken)));
}

}  // namespace
}  // namespace zumira
