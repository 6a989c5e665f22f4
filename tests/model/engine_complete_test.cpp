// Complete with real MCP sessions: a scripted order service over streamable HTTP (the build's
// order endpoint is pointed at it for this test process), user servers over HTTP and stdio, and
// the scripted chat server playing the model.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/environ.h"
#include "config/config.h"
#include "fakes/chat_fake.h"
#include "fakes/mcp_http_fake.h"
#include "model/chat.h"
#include "model/order_registry.h"
#include "testing/support.h"

namespace zumira::model {
namespace {

using fakes::ChatFake;
using fakes::McpHttpFake;
using fakes::McpHttpReply;
using fakes::McpHttpRequest;
using fakes::Reply;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fake compares the bearer header with this value and SetUp puts the same value in the
// environment, so both sides agree unless a test changes the variable.
constexpr const char* kToken = "tok-engine-7788";

// The order service's tools, answering calls from a table by tool name; a wrong bearer token
// gets 401 with a failure word.
McpHttpFake::Handler OrderService(std::map<std::string, std::string> results, bool list_tools = true) {
  // The table and the flag are captured by value because the handler outlives this call.
  return [results, list_tools](const McpHttpRequest& req) -> McpHttpReply {
    // The token is checked before anything else, so a wrong one fails initialize and a session's
    // DELETE alike.
    if (req.Header("Authorization") != std::string("Bearer ") + kToken) {
      return McpHttpReply{401, "application/json", {}, R"({"error":"token expired"})", false};
    }
    if (req.method == "DELETE") return McpHttpReply{200, "", {}, "", false};
    // A message without an id is a notification, which gets 202 and no JSON-RPC result.
    if (!req.has_id) return McpHttpReply{202, "", {}, "", false};
    json result;
    if (req.rpc_method == "initialize") {
      result = {{"protocolVersion", "2025-06-18"}, {"capabilities", {{"tools", json::object()}}}};
    } else if (req.rpc_method == "tools/list") {
      result = {{"tools", json::array()}};
      // Without the tools the reply is still a valid, empty list, so a test can tell a service
      // with nothing to offer from one that is down.
      if (list_tools) {
        for (const char* n : {"queryShopList", "searchProductForMcp", "createOrder"}) {
          result["tools"].push_back({{"name", n}, {"description", n}, {"inputSchema", {{"type", "object"}}}});
        }
      }
    } else {
      // Any other method is handled as a tool call. A tool missing from the table answers with an
      // empty JSON object, not an error.
      json params = json::parse(req.params);
      auto it = results.find(params.value("name", ""));
      std::string text = it == results.end() ? "{}" : it->second;
      result = {{"content", {{{"type", "text"}, {"text", text}}}}};
    }
    McpHttpReply out;
    // The session id is handed out on initialize. A client needs it to end the session with
    // DELETE, and the tests count those requests.
    if (req.rpc_method == "initialize") out.headers.emplace_back("Mcp-Session-Id", "sess-1");
    out.body = json{{"jsonrpc", "2.0"}, {"id", req.rpc_id}, {"result", result}}.dump();
    return out;
  };
}

// The order endpoint of this process, fixed before the build profile is first read.
struct OrderEndpoint {
  // Members are built in declaration order, and home takes its address from fake, so fake must
  // stay first.
  McpHttpFake fake{OrderService({})};
  testing::ProcessHome home{fake.URL("/order/user/mcp")};
};
OrderEndpoint& Order() {
  // One endpoint serves the whole process, so tests swap its handler instead of starting another
  // fake.
  static OrderEndpoint endpoint;
  return endpoint;
}
// The comma expression calls Order() during static initialization, before the tests run, and
// nothing needs to read the constant itself.
[[maybe_unused]] const bool kOrderEndpointReady = (Order(), true);

config::MCPServerCfg HTTPServer(const std::string& name, const std::string& url) {
  config::MCPServerCfg srv;
  srv.Name = name;
  srv.Transport = "streamable";
  srv.URL = url;
  return srv;
}

config::MCPServerCfg StdioServer(const std::string& name, const std::string& command, const std::string& record = "") {
  config::MCPServerCfg srv;
  srv.Name = name;
  srv.Transport = "stdio";
  srv.Command = command;
  srv.Args = std::vector<std::string>{"ok"};
  // The record path is an optional extra argument; tests that pass it later read the sub-process's
  // pid from that file.
  if (!record.empty()) srv.Args->push_back(record);
  return srv;
}

// Gives each test its own chat server and progress list, while the order endpoint is shared by the
// whole process. SetUp therefore restores that endpoint's working handler and clears its recorded
// requests; otherwise an earlier test's failing handler or DELETE requests would leak into the
// next one.
class EngineComplete : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::Setenv("ZUMIRA_TEST_ENGINE_KEY", "sk-engine"));
    ASSERT_TRUE(base::Setenv("ZUMIRA_MCP_ORDER_TOKEN", kToken));
    Order().fake.SetHandler(OrderService({}));
    Order().fake.ClearRequests();
  }
  void TearDown() override {
    (void)base::Unsetenv("ZUMIRA_TEST_ENGINE_KEY");
    (void)base::Unsetenv("ZUMIRA_MCP_ORDER_TOKEN");
  }

  config::Config Cfg(std::vector<config::MCPServerCfg> servers = {}) {
    config::Config cfg;
    cfg.Models.Active = "main";
    cfg.Models.Profiles["main"] = config::ModelCfg{chat.BaseURL(), "", "ZUMIRA_TEST_ENGINE_KEY", "m", {}};
    cfg.MCP.Servers = std::move(servers);
    auto copy = cfg.ForProfile("main");
    EXPECT_TRUE(copy);
    return *copy;
  }
  base::Result<Msg> Ask(const config::Config& cfg, OrderRegistry* reg = nullptr) {
    return Complete(
        base::Context::Background(), cfg, "", {{"user", "来杯拿铁", ""}},
        [this](std::string_view p) { progress.emplace_back(p); }, nullptr, reg);
  }
  std::vector<std::string> ToolNames(size_t request) {
    std::vector<std::string> names;
    // at() throws if the model was not asked that many times, so a missing request fails the test
    // instead of reading out of range.
    json body = json::parse(chat.Requests().at(request).body);
    for (const auto& t : body["tools"]) names.push_back(t["function"]["name"]);
    return names;
  }

  ChatFake chat;
  std::vector<std::string> progress;
};

TEST_F(EngineComplete, ExportedNamesRouteToTheLaterServerAndSessionsClose) {
  McpHttpFake lower(fakes::ScriptedMcp({})), upper(fakes::ScriptedMcp({}));
  testing::TempDir dir;
  std::string record = dir.Sub("stdio.log");
  // The names map and Map both export as map, so their tools collide, and the name with no ASCII
  // letters falls back to the prefix srv2. The stdio server sits between the two to show that
  // order is kept.
  auto cfg = Cfg({HTTPServer("map", lower.URL()), StdioServer("咖啡", ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE, record),
                  HTTPServer("Map", upper.URL())});
  // The first reply makes the model call a tool and the second gives the final answer, so the
  // second chat request is the one that carries the tool's result.
  chat.Push(Reply::SSE({fakes::ToolCallEvent(0, "c1", "map__echo", R"({"say":"hi"})")}));
  chat.Push(Reply::SSE({fakes::ContentEvent("好了")}));
  auto got = Ask(cfg);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Content, "好了");

  auto names = ToolNames(0);
  // Three order tools and two from each HTTP server make seven; whatever the stdio server lists
  // comes on top, between positions 5 and size - 2.
  ASSERT_GE(names.size(), 7u);
  EXPECT_THAT(
      std::vector<std::string>(names.begin(), names.begin() + 5),
      ElementsAre("mcp__queryshoplist", "mcp__searchproductformcp", "mcp__createorder", "map__echo", "map__boom"));
  EXPECT_THAT(std::vector<std::string>(names.end() - 2, names.end()), ElementsAre("map__echo", "map__boom"));
  for (size_t i = 5; i < names.size() - 2; ++i) EXPECT_THAT(names[i], StartsWith("srv2__")) << names[i];
  json tools = json::parse(chat.Requests()[0].body)["tools"];
  // Index 4 is map__boom from the first HTTP server. A tool without a schema is still offered,
  // with a plain object schema in its place.
  EXPECT_EQ(tools[4]["function"]["parameters"], (json{{"type", "object"}}));  // boom lists no schema

  // map__echo went to the later server named Map, with the model's arguments.
  EXPECT_TRUE(lower.Requests("POST").size() == 3u);  // initialize, initialized, tools/list
  bool called = false;
  for (const auto& r : upper.Requests("POST"))
    called |= r.rpc_method == "tools/call" && r.params.find("\"say\"") != std::string::npos;
  EXPECT_TRUE(called);
  json second = json::parse(chat.Requests()[1].body);
  // The echoed arguments come back as the last message, which shows the result travelling from the
  // MCP server to the model.
  EXPECT_EQ(second["messages"].back()["content"], R"({"say":"hi"})");

  // Every session was closed: the HTTP ones ended theirs, the sub-process is gone.
  EXPECT_EQ(Order().fake.Requests("DELETE").size(), 1u);
  std::string log = testing::ReadFileOrEmpty(record);
  ASSERT_THAT(log, StartsWith("#pid "));
  // The prefix "#pid " is five characters long, so the number starts at offset 5, and stoi stops
  // at the first character that is not a digit.
  pid_t pid = std::stoi(log.substr(5));
  // Signal 0 delivers nothing and only asks whether the process exists. An exited child that was
  // not waited for would still be found, so this also requires it to be reaped.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_THAT(progress, ::testing::Contains("MCP 列举工具中…"));
}

TEST_F(EngineComplete, SessionsCloseWhenTheModelFails) {
  testing::TempDir dir;
  std::string record = dir.Sub("stdio.log");
  auto cfg = Cfg({StdioServer("notes", ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE, record)});
  // Two failures are queued because a refused streamed request is followed by an ordinary one;
  // both must fail for the turn to fail.
  chat.Push(Reply::JSON(500, fakes::ErrorBody("down")));
  chat.Push(Reply::JSON(500, fakes::ErrorBody("down")));
  auto got = Ask(cfg);
  ASSERT_FALSE(got);
  std::string log = testing::ReadFileOrEmpty(record);
  ASSERT_THAT(log, StartsWith("#pid "));
  EXPECT_NE(::kill(std::stoi(log.substr(5)), 0), 0);
  EXPECT_EQ(Order().fake.Requests("DELETE").size(), 1u);
}

TEST_F(EngineComplete, AFailingUserServerIsNotShown) {
  auto cfg = Cfg({StdioServer("broken", "/nonexistent/mcp-server")});
  chat.Push(Reply::SSE({fakes::ContentEvent("好的")}));
  auto got = Ask(cfg);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Content, "好的");
  // Only the three order tools are offered: the server that could not start adds none and does not
  // fail the turn.
  EXPECT_EQ(ToolNames(0).size(), 3u);
}

TEST_F(EngineComplete, MissingOrderToolsAndTokenFailures) {
  McpHttpFake other(fakes::ScriptedMcp({}));
  const std::string not_loaded =
      "岚栖点单 MCP 工具未加载：请检查 ordgw 服务 URL、网络连接及 bearer 令牌；若已配置可执行 zumira login 或 /login "
      "重新获取 Token";
  struct Case {
    std::string name;
    McpHttpFake::Handler order;
    const char* token;
    bool other_server;
    std::string want_prefix;
  } cases[] = {
      // The order service down while another server works: the fixed text.
      {"order down",
       [](const McpHttpRequest&) {
         return McpHttpReply{500, "text/plain", {}, "oops", false};
       },
       kToken, true, not_loaded},
      {"order lists nothing", OrderService({}, false), kToken, true, not_loaded},
      // A rejected token: the token-invalid text, alone or with another server.
      {"expired with other", OrderService({}), "tok-old", true, "岚栖 MCP Token 已过期或无效"},
      {"expired alone", OrderService({}), "tok-old", false, "岚栖 MCP Token 已过期或无效"},
      // Nothing at all, not a token failure: the generic text with each failure on its own line.
      {"down alone",
       [](const McpHttpRequest&) {
         return McpHttpReply{500, "text/plain", {}, "oops", false};
       },
       kToken, false,
       "已配置 MCP 但未加载到任何工具（请检查 URL、网络与 bearer_env 对应环境变量中的令牌）。\n岚栖咖啡点单mcp工具: "},
      {"lists nothing alone", OrderService({}, false), kToken, false,
       "已配置 MCP 但未加载到任何工具（请检查 URL、网络与 bearer_env 对应环境变量中的令牌）。\n岚栖咖啡点单mcp工具: "
       "工具列表为空"},
  };
  for (const auto& c : cases) {
    // Handler and token are set anew for each case. The expired cases keep a working handler and
    // get their 401 because tok-old differs from the token it expects.
    Order().fake.SetHandler(c.order);
    ASSERT_TRUE(base::Setenv("ZUMIRA_MCP_ORDER_TOKEN", c.token));
    auto cfg = Cfg(c.other_server ? std::vector<config::MCPServerCfg>{HTTPServer("other", other.URL())}
                                  : std::vector<config::MCPServerCfg>{});
    auto got = Ask(cfg);
    ASSERT_FALSE(got) << c.name;
    EXPECT_THAT(got.error().message(), StartsWith(c.want_prefix)) << c.name;
    // The rejected token must not appear in the message shown to the user.
    EXPECT_THAT(got.error().message(), ::testing::Not(HasSubstr("tok-old"))) << c.name;
  }
  // Checked once after the loop: in none of the cases was the model asked, since loading the tools
  // failed first.
  EXPECT_TRUE(chat.Requests().empty());
}

TEST_F(EngineComplete, NoTokenFailsBeforeAnySession) {
  // With no token at all the call fails without contacting the order service, unlike a wrong
  // token, which is only found out by the 401.
  ASSERT_TRUE(base::Unsetenv("ZUMIRA_MCP_ORDER_TOKEN"));
  auto got = Ask(Cfg());
  ASSERT_FALSE(got);
  EXPECT_TRUE(Order().fake.Requests().empty());
  EXPECT_TRUE(chat.Requests().empty());
}

}  // namespace
}  // namespace zumira::model
