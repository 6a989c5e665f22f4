// `zumira mcp list` as a user runs it: the order service first, then the user's own servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"
#include "fakes/mcp_http_fake.h"

namespace zumira::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built command in a temporary home and checks which stream each server's result lands on
// and in what order. The JSON built here sets up two user servers, one started over stdio and one
// reached by URL; tests write it before calling Run. Tool rows on stdout are tab-separated with
// the server name first, while server failures go to stderr and leave the exit status at 0.
std::string UserServersConfig(const std::string& http_url) {
  return std::string(R"({"mcp":{"servers":[)") + R"({"name":"本地工具","transport":"stdio","command":")" +
         ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE + R"(","args":["ok"]},)" + R"({"name":"远端工具","url":")" + http_url +
         R"("}]}})";
}

TEST(McpList, UserServersAreListedAfterTheOrderServiceFails) {
  fakes::McpHttpFake http(fakes::ScriptedMcp({}));
  Home home;
  home.WriteConfig(UserServersConfig(http.URL()));
  auto r = home.Run({"mcp", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Without a token: the authorization message, then the order service's failure line.
  std::string auth =
      "岚栖点单 MCP「岚栖咖啡点单mcp工具」未配置鉴权：环境变量 ZUMIRA_MCP_ORDER_TOKEN 未设置或为空。请执行 zumira "
      "login 或 "
      "/login 获取 Token，或在 ~/.zumira/.env 写入 ZUMIRA_MCP_ORDER_TOKEN=<令牌>";
  EXPECT_EQ(r.err, auth + "\n[岚栖咖啡点单mcp工具] " + auth + "\n");
  EXPECT_THAT(r.out, StartsWith("本地工具\techo\t"));
  // The leading newline ties the match to the start of a row, so a name inside a description
  // cannot satisfy it.
  EXPECT_THAT(r.out, HasSubstr("\n远端工具\techo\t"));
  EXPECT_THAT(r.out, HasSubstr("\n远端工具\tboom\t"));
}

TEST(McpList, LoggedInListsTheOrderServiceToolsFirst) {
  auto sandbox = fakes::SandboxProcess::Start();
  ASSERT_TRUE(sandbox) << sandbox.error().message();
  fakes::McpHttpFake http(fakes::ScriptedMcp({}));
  Home home;
  home.UseSandbox(**sandbox);
  home.WriteConfig(UserServersConfig(http.URL()));
  auto r = home.Run({"mcp", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("岚栖咖啡点单mcp工具\tqueryShopList\t"));
  // A missing createOrder gives npos, the largest value, and fails here too.
  EXPECT_LT(r.out.find("createOrder"), r.out.find("本地工具\t"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr((*sandbox)->token())));
}

TEST(McpList, AFailingUserServerDoesNotStopTheOthers) {
  Home home;
  home.WriteConfig(R"({"mcp":{"servers":[{"name":"坏的","transport":"stdio","command":"/nonexistent/mcp"},)"
                   R"({"name":"好的","transport":"stdio","command":")" +
                   std::string(ZUMIRA_FAKE_BIN_MCP_STDIO_FAKE) + R"(","args":["ok"]}]}})");
  auto r = home.Run({"mcp", "list"});
  EXPECT_EQ(r.exit_code, 0);
  // A substring, not equality: this home has no token, so stderr also carries the order service's
  // lines.
  EXPECT_THAT(r.err, HasSubstr("[坏的] "));
  EXPECT_THAT(r.out, StartsWith("好的\techo\t"));
}

}  // namespace
}  // namespace zumira::e2e
