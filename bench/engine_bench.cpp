// Client-side cost of the conversation engine: one call of 24 model requests with 60 tools
// offered (23 rounds of a tool call, then the answer), against fakes that answer at once, in
// memory and over loopback HTTP (the CPU column is the calling thread's); and the payment block
// on a 100 KB answer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "env/vars.h"
#include "fakes/chat_fake.h"
#include "fakes/mcp_http_fake.h"
#include "model/chat.h"
#include "model/payqr.h"
#include "model/tool_loop.h"
#include "testing/support.h"

namespace {

using namespace zumira;
using nlohmann::json;

// The same conversation is driven twice: through runToolLoop with lambdas standing in for the
// model and the tools, and through Complete with HTTP fakes on both sides. ToolName, ToolSchema
// and ShopListResult feed both, which keeps the offered tools and their results alike. Loopback
// prepares the environment before main and lives until exit. The last benchmark times
// appendPayQRBlocks by itself.
constexpr int kTools = 60;
constexpr const char* kToken = "bench-token";

json ToolSchema(int i) {
  // Only the description of query depends on i, so the 60 schemas share one shape without being
  // identical text.
  return {{"type", "object"},
          {"properties",
           {{"deptId", {{"type", "integer"}, {"description", "门店 ID"}}},
            {"query", {{"type", "string"}, {"description", "关键词 " + std::to_string(i)}}},
            {"productList",
             {{"type", "array"},
              {"items",
               {{"type", "object"},
                {"properties", {{"productId", {{"type", "integer"}}}, {"skuCode", {{"type", "string"}}}}}}}}}}},
          {"required", {"deptId"}}};
}

// Tool 0 has the name the scripted model calls; the others, tool1 to tool59, are offered but never
// called.
std::string ToolName(int i) { return i == 0 ? "queryShopList" : "tool" + std::to_string(i); }

const std::string& ShopListResult() {
  // Built on first use and then kept, so the JSON work is not repeated in every round. The
  // distances run from 0 to 1750 in steps of 350.
  static const std::string text = [] {
    json data = json::array();
    for (int i = 0; i < 6; ++i) {
      data.push_back({{"deptId", 363457 + i},
                      {"deptName", "岚栖咖啡(门店" + std::to_string(i) + ")"},
                      {"address", "北京市朝阳区建国门外大街1号"},
                      {"distance", 350 * i}});
    }
    return json{{"code", 0}, {"success", true}, {"data", data}}.dump();
  }();
  return text;
}

// The order service listing 60 tools; every call gets the store list.
fakes::McpHttpFake::Handler OrderService() {
  return [](const fakes::McpHttpRequest& req) -> fakes::McpHttpReply {
    // Tested before the id, because a DELETE ends the session and would otherwise get 202 when it
    // carries no id.
    if (req.method == "DELETE") return {200, "", {}, "", false};
    // A JSON-RPC message without an id is a notification and must not get a result, hence the
    // empty body.
    if (!req.has_id) return {202, "", {}, "", false};
    json result;
    if (req.rpc_method == "initialize") {
      result = {{"protocolVersion", "2025-06-18"}, {"capabilities", {{"tools", json::object()}}}};
    } else if (req.rpc_method == "tools/list") {
      result["tools"] = json::array();
      for (int i = 0; i < kTools; ++i) {
        result["tools"].push_back({{"name", ToolName(i)}, {"description", "工具说明"}, {"inputSchema", ToolSchema(i)}});
      }
    } else {
      // Any other method, whatever its arguments, lands here. The extra pair of braces makes
      // content an array with one object; with one pair fewer it would be the object itself.
      result = {{"content", {{{"type", "text"}, {"text", ShopListResult()}}}}};
    }
    return {
        200, "application/json", {}, json{{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"result", result}}.dump(), false};
  };
}

// The order endpoint is fixed when the build profile is first read, so it is set up before main.
struct Loopback {
  testing::TempDir home;
  fakes::McpHttpFake order{OrderService()};
  Loopback() {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("ZUMIRA_ORDER_MCP_URL", order.URL("/order/user/mcp").c_str(), 1);
    ::setenv("ZUMIRA_MCP_ORDER_TOKEN", kToken, 1);
    ::setenv("ZUMIRA_BENCH_CHAT_KEY", "sk-bench", 1);
    env::Init();
  }
};
Loopback& Setup() {
  static Loopback l;
  return l;
}
// Initialising this constant is what runs Setup before main. The handler uses only kTools and
// function-local statics, not kCallArgs or kAnswer, which are constructed after this line.
[[maybe_unused]] const bool kReady = (Setup(), true);

const std::string kCallArgs = R"({"latitude":39.9093,"longitude":116.4588})";
const std::string kAnswer = "附近有 6 家门店，最近的是国贸店。";

void BM_ToolLoop24Requests60ToolsInMemory(benchmark::State& state) {
  model::toolRoutes routes;
  std::vector<model::chatToolDef> defs;
  for (int i = 0; i < kTools; ++i) {
    std::string name = "mcp__" + ToolName(i);
    // The model is offered the prefixed name and the route leads back to the bare one, e.g. from
    // mcp__tool7 to tool7.
    routes[name] = {0, ToolName(i)};
    defs.push_back({"function", {name, "工具说明", ToolSchema(i).dump()}});
  }
  for (auto _ : state) {
    int round = 0;
    model::toolLoopIO io;
    io.ask = [&](const std::string& body) -> base::Result<model::assistantMessage> {
      benchmark::DoNotOptimize(body.data());
      // With the limit at 24, requests 1 to 23 return a tool call and request 24 returns the
      // answer.
      if (++round < model::kMaxToolRounds) {
        return model::assistantMessage{"assistant", "", "", {{"c", "function", {"mcp__queryShopList", kCallArgs}}}};
      }
      return model::assistantMessage{"assistant", kAnswer, "", {}};
    };
    io.call = [](size_t, std::string_view, std::string_view) { return mcpbridge::ToolResult{ShopListResult(), {}}; };
    const std::vector<model::Msg> history = {{"user", "附近门店", ""}};
    auto got = model::runToolLoop(io, {.model = "m",
                                       .system = "系统",
                                       .history = history,
                                       .defs = defs,
                                       .routes = routes,
                                       .progress = nullptr,
                                       .registry = nullptr});
    // A loop that stopped early would look fast, so the number of requests is checked along with
    // the result.
    if (!got || round != model::kMaxToolRounds) state.SkipWithError("loop did not run 24 requests");
  }
}
BENCHMARK(BM_ToolLoop24Requests60ToolsInMemory)->Unit(benchmark::kMillisecond);

void BM_Complete24Requests60ToolsLoopback(benchmark::State& state) {
  fakes::ChatFake chat;
  config::Config cfg;
  cfg.Models.Active = "main";
  // The key is given by the name of its environment variable, which Loopback has set.
  cfg.Models.Profiles["main"] = config::ModelCfg{chat.BaseURL(), "", "ZUMIRA_BENCH_CHAT_KEY", "m", {}};
  auto req_cfg = cfg.ForProfile("main");
  const fakes::Reply call = fakes::Reply::SSE({fakes::ToolCallEvent(0, "c1", "mcp__queryshoplist", kCallArgs)});
  const fakes::Reply answer = fakes::Reply::SSE({fakes::ContentEvent(kAnswer, "assistant")});
  for (auto _ : state) {
    // One reply is queued for each request Complete is to make, 23 tool calls and then the answer.
    // The count must match, or the iterations would no longer line up with their replies.
    for (int i = 1; i < model::kMaxToolRounds; ++i) chat.Push(call);
    chat.Push(answer);
    auto got = model::Complete(base::Context::Background(), *req_cfg, "系统", {{"user", "附近门店", ""}}, nullptr,
                               nullptr, nullptr);
    if (!got || got->Content != kAnswer) state.SkipWithError(got ? "unexpected answer" : got.error().message().c_str());
  }
}
BENCHMARK(BM_Complete24Requests60ToolsLoopback)->Unit(benchmark::kMillisecond);

void BM_AppendPayQRBlocks100KB(benchmark::State& state) {
  const std::string url = "https://m.example/pay?orderId=2026121500000001";
  std::string text;
  // Whole units are appended, so the text ends a little above 102,400 bytes; the throughput below
  // uses its real size.
  while (text.size() < 100 * 1024) {
    text += "已为你下单：拿铁（中杯/热）1 杯，应付 25 元。请点击 [去支付](" + url + ") 完成支付，";
    text += "或打开 weixin://wxpay/bizpayurl?pr=abc123 。\n| 项目 | 说明 |\n|---|---|\n| 门店 | 国贸店 |\n\n";
  }
  for (auto _ : state) {
    std::string out = model::appendPayQRBlocks(text, {url});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AppendPayQRBlocks100KB)->Unit(benchmark::kMillisecond);

}  // namespace
