/*
 * Checks how configured MCP servers turn into what a connection uses. Built-in endpoints are
 * recognised by URL, the effective list combines the built-in order server with the user's
 * entries, and headers are resolved from literal values and environment variables. The
 * authorization checks then decide whether a server has the credentials it asks for. Built-in
 * hosts are taken from the env module instead of being spelled out, and tests that touch variables
 * use the ConfigTest fixture to restore them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/config.h"
#include "config/mcp_servers.h"
#include "config_fixture.h"
#include "env/build_settings.h"
#include "env/vars.h"

namespace zumira::config {
namespace {

using ::testing::ElementsAre;

// Leaves Headers and BearerEnv unset, so a server made here asks for no authorization until a test
// adds it.
MCPServerCfg Server(const std::string& name, const std::string& url) {
  MCPServerCfg s;
  s.Name = name;
  s.Transport = "streamable";
  s.URL = url;
  return s;
}

// Turns success into "<ok>", so a check that passes unexpectedly shows as a plain text mismatch
// and no error is read from a success.
std::string ErrorText(const base::Status& st) { return st ? "<ok>" : st.error().message(); }

// Two routes must give this same text: checking through the configuration and checking the
// built-in entry directly.
const char* kOrderAuthError =
    "岚栖点单 MCP「岚栖咖啡点单mcp工具」未配置鉴权：环境变量 ZUMIRA_MCP_ORDER_TOKEN 未设置或为空。请执行 zumira "
    "login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 ZUMIRA_MCP_ORDER_TOKEN=<令牌>";

TEST(MCPServers, RecognisesBuiltinEndpoints) {
  std::string test3_host = env::zumiraMCPHostname(env::build::kTest3OrderMCPURL);
  std::string prod_host = env::zumiraMCPHostname(env::build::kProdOrderMCPURL);
  // An empty host would turn the URLs built below into meaningless cases, so the test stops here.
  ASSERT_FALSE(test3_host.empty());
  ASSERT_FALSE(prod_host.empty());
  auto upper = [](std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  // An order URL needs both a built-in host and the order path: the host with /other/mcp fails,
  // and so does the path on another host. Outer blanks, letter case and a port make no difference,
  // but a missing scheme does, and a host inside a query string does not count. The map service
  // matches with either path shown.
  struct Case {
    std::string url;
    bool order, map;
  } cases[] = {
      {env::build::kTest3OrderMCPURL, true, false},
      {env::build::kProdOrderMCPURL, true, false},
      {"  HTTPS://" + upper(prod_host) + "/ORDER/user/mcp  ", true, false},
      {"https://" + prod_host + ":8443/order/user/mcp", true, false},
      {"https://" + test3_host + "/other/mcp", false, false},
      {"https://elsewhere.example/order/user/mcp", false, false},
      {"https://elsewhere.example/x?u=https://" + prod_host + "/order", false, false},
      {prod_host + "/order/user/mcp", false, false},
      {"https://[bad/order", false, false},
      {"", false, false},
      {std::string("https://") + env::MapMCPHost() + "/sse?key=k", false, true},
      {"HTTPS://" + upper(env::MapMCPHost()) + "/mcp", false, true},
  };
  for (const auto& c : cases) {
    MCPServerCfg s = Server("s", c.url);
    EXPECT_EQ(env::MatchZumiraOrderMCP(c.url), c.order) << c.url;
    EXPECT_EQ(IsAmapMCP(s), c.map) << c.url;
    EXPECT_EQ(IsBuiltinMCP(s), c.order || c.map) << c.url;
  }
}

TEST(MCPServers, EffectiveListPutsBuiltinFirst) {
  // A null configuration is treated like an empty one and yields just the built-in server.
  EXPECT_EQ(EffectiveMCPServers(nullptr).size(), 1u);
  Config empty;
  auto only = EffectiveMCPServers(&empty);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].Name, "岚栖咖啡点单mcp工具");
  EXPECT_EQ(only[0].Transport, "streamable");
  EXPECT_EQ(only[0].URL, env::Current().ZumiraMCPURL);
  EXPECT_EQ(only[0].BearerEnv, "ZUMIRA_MCP_ORDER_TOKEN");
  EXPECT_EQ(only[0].Timeout, 0);
  EXPECT_TRUE(HasZumiraOrderMCP(nullptr));

  Config cfg;
  // Has its own name and header but a built-in order URL. Entries are matched by URL, so this one
  // must give way to the built-in server.
  MCPServerCfg impostor = Server("my order", env::build::kTest3OrderMCPURL);
  impostor.Headers = StringMap{{"Authorization", "Bearer x"}};
  cfg.MCP.Servers = {Server("a", "https://a.example/mcp"), impostor, Server("b", "https://b.example/mcp")};
  std::vector<std::string> names;
  for (const auto& s : EffectiveMCPServers(&cfg)) names.push_back(s.Name);
  // Three entries go in and three come out, but not the same ones: "my order" is dropped, the
  // built-in server is put in front, and a and b keep their order.
  EXPECT_THAT(names, ElementsAre("岚栖咖啡点单mcp工具", "a", "b"));
  EXPECT_EQ(cfg.MCP.Servers.size(), 3u) << "the effective list leaves the configuration alone";
  // The return value says whether anything was removed: the first call takes three entries to two,
  // the second finds nothing left to strip.
  EXPECT_TRUE(stripBuiltinMCPFromUserConfig(cfg));
  EXPECT_EQ(cfg.MCP.Servers.size(), 2u);
  EXPECT_FALSE(stripBuiltinMCPFromUserConfig(cfg));
}

TEST_F(ConfigTest, HeaderTable) {
  // Resolves to "Bearer tok-1": outer blanks go, the scheme is matched in any letter case, and the
  // run of blanks after it becomes one.
  SetEnv("ZT_TOKEN", "  bearer   tok-1 ");
  SetEnv("ZT_PLAIN", "tok-2");
  SetEnv("ZT_REF", "Bearer tok-3");
  UnsetEnv("ZT_UNSET");
  // A configured Authorization header wins over bearer_env unless it resolves to nothing, in which
  // case it is dropped and the variable is used. Other headers may stay empty, as X-A does. A
  // token from bearer_env gains the Bearer prefix, while a configured value without a scheme, such
  // as tok-5, is sent as written.
  struct Case {
    const char* name;
    std::optional<StringMap> headers;
    std::string bearer_env;
    StringMap want;
  } cases[] = {
      {"bearer variable with prefix", std::nullopt, "ZT_TOKEN", {{"Authorization", "Bearer tok-1"}}},
      {"bearer variable without prefix", std::nullopt, " ZT_PLAIN ", {{"Authorization", "Bearer tok-2"}}},
      {"env reference", StringMap{{"Authorization", "env:ZT_REF"}}, "", {{"Authorization", "Bearer tok-3"}}},
      {"unset reference falls back",
       StringMap{{"Authorization", "env:ZT_UNSET"}},
       "ZT_PLAIN",
       {{"Authorization", "Bearer tok-2"}}},
      {"unset reference, no fallback",
       StringMap{{"Authorization", "env:ZT_UNSET"}, {"X-Id", " 7 "}},
       "",
       {{"X-Id", "7"}}},
      {"configured header wins",
       StringMap{{"Authorization", "BEARER  tok-4"}},
       "ZT_PLAIN",
       {{"Authorization", "Bearer tok-4"}}},
      {"other scheme",
       StringMap{{"Authorization", " Basic dXNlcjpwdw== "}},
       "ZT_PLAIN",
       {{"Authorization", "Basic dXNlcjpwdw=="}}},
      {"token without scheme", StringMap{{"Authorization", "tok-5"}}, "", {{"Authorization", "tok-5"}}},
      {"bearer without blank", StringMap{{"Authorization", "Bearertok"}}, "", {{"Authorization", "Bearertok"}}},
      {"lower-case name is another header",
       StringMap{{"authorization", "x"}},
       "ZT_PLAIN",
       {{"Authorization", "Bearer tok-2"}, {"authorization", "x"}}},
      {"blank names skipped, names trimmed",
       StringMap{{"  ", "x"}, {" X-A ", "env:"}, {"X-B", "env"}},
       "",
       {{"X-A", ""}, {"X-B", "env"}}},
      {"unset bearer variable", std::nullopt, "ZT_UNSET", {}},
  };
  for (const auto& c : cases) {
    MCPServerCfg s = Server("s", "https://s.example/mcp");
    s.Headers = c.headers;
    s.BearerEnv = c.bearer_env;
    EXPECT_EQ(EffectiveMCPHeaders(s), c.want) << c.name;
  }
  // Both forms give the same result, so users may store a token with or without its prefix.
  EXPECT_EQ(normalizeBearerToken("bearer  t "), "Bearer t");
  EXPECT_EQ(normalizeBearerToken("t"), "Bearer t");
}

TEST_F(ConfigTest, AuthorizationChecks) {
  UnsetEnv("ZT_UNSET");
  MCPServerCfg user = Server("u", "https://u.example/mcp");
  // The blanks must not reach the message, which names the variable as ZT_UNSET.
  user.BearerEnv = " ZT_UNSET ";
  EXPECT_EQ(ErrorText(ValidateMCPStreamableAuth(user)),
            "鉴权头为空：环境变量 ZT_UNSET 未设置或为空；可在 ~/.zumira/.env、当前目录 .env 中写入 ZT_UNSET=<令牌>"
            "（可带或不带 Bearer 前缀）");
  // A configured Authorization value of any scheme satisfies the check, even though the bearer
  // variable is still unset.
  user.Headers = StringMap{{"Authorization", "Token abc"}};
  EXPECT_TRUE(ValidateMCPStreamableAuth(user));
  EXPECT_TRUE(ValidateMCPStreamableAuth(Server("open", "https://open.example/mcp"))) << "no auth asked for";
  MCPServerCfg stdio_srv;
  stdio_srv.BearerEnv = "ZT_UNSET";
  EXPECT_TRUE(ValidateMCPStreamableAuth(stdio_srv)) << "no URL, no check";

  // No token anywhere: the order service fails before any connection.
  EXPECT_EQ(ErrorText(ValidateZumiraOrderMCP(nullptr)), kOrderAuthError);
  EXPECT_EQ(ErrorText(ValidateMCPStreamableAuth(zumiraBuiltinServer())), kOrderAuthError);
  // The blank name makes the message fall back to the trimmed URL. With no bearer_env either, the
  // text names no unset variable, unlike kOrderAuthError.
  MCPServerCfg unnamed = Server(" ", std::string(" ") + env::build::kTest3OrderMCPURL);
  EXPECT_EQ(ErrorText(ValidateMCPStreamableAuth(unnamed)),
            std::string("岚栖点单 MCP「") + env::build::kTest3OrderMCPURL +
                "」未配置鉴权：请执行 zumira login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 "
                "ZUMIRA_MCP_ORDER_TOKEN=<令牌>");

  // From here only the variable differs, so the same two checks that failed above now pass.
  SetEnv("ZUMIRA_MCP_ORDER_TOKEN", "secret-token");
  EXPECT_TRUE(ValidateZumiraOrderMCP(nullptr));
  EXPECT_TRUE(ValidateMCPStreamableAuth(zumiraBuiltinServer()));
  EXPECT_EQ(EffectiveMCPHeaders(zumiraBuiltinServer()).at("Authorization"), "Bearer secret-token");
  EXPECT_FALSE(ValidateMCPStreamableAuth(unnamed)) << "an entry without bearer_env does not use the token";
}

}  // namespace
}  // namespace zumira::config
