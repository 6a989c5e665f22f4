// The token check against a scripted order service at loopback: a good token, no token, a token
// the service rejects (marked for the login hint), other failures, and the token re-read from .env.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "base/environ.h"
#include "config/dotenv.h"
#include "fakes/mcp_http_fake.h"
#include "mcpbridge/errors.h"
#include "testing/support.h"

namespace zumira::auth {
namespace {

using fakes::McpHttpFake;
using fakes::McpHttpReply;
using fakes::McpHttpRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTokenVar = "ZUMIRA_MCP_ORDER_TOKEN";
constexpr const char* kToken = "tok-verify-31ab";

// Process-wide, before anything reads the build profile: HOME is a fresh directory (the call log
// lands there) and the order service's endpoint is a scripted fake at loopback.
struct OrderService {
  McpHttpFake fake{fakes::ScriptedMcp({})};
  zumira::testing::ProcessHome home{fake.URL("/order/user/mcp")};
};

OrderService& Order() {
  static OrderService order;
  return order;
}

[[maybe_unused]] const bool kInitialised = (Order(), true);

// The handshake succeeds unless fail_at is "initialize"; the request named by fail_at gets reply.
McpHttpFake::Handler FailAt(std::string fail_at, McpHttpReply reply) {
  auto normal = fakes::ScriptedMcp({});
  return
      [normal, fail_at, reply](const McpHttpRequest& req) { return req.rpc_method == fail_at ? reply : normal(req); };
}

class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)base::Unsetenv(kTokenVar);
    Order().fake.SetHandler(fakes::ScriptedMcp({}));
    Order().fake.ClearRequests();
  }
  void TearDown() override { (void)base::Unsetenv(kTokenVar); }
  std::string Dir() const { return dir.Sub("cfg"); }

  testing::TempDir dir;
  config::Config cfg;
};

TEST_F(Verify, AGoodTokenPassesAndTheOneInDotEnvIsUsed) {
  EXPECT_TRUE(VerifyZumiraToken(base::Context::Background(), nullptr, Dir())) << "nothing to check";
  EXPECT_TRUE(Order().fake.Requests().empty());

  ASSERT_TRUE(base::Setenv(kTokenVar, "stale"));
  testing::WriteFileOrDie(config::DotEnvPath(Dir()), std::string(kTokenVar) + "=" + kToken + "\n");
  auto st = VerifyZumiraToken(base::Context::Background(), &cfg, Dir());
  ASSERT_TRUE(st) << st.error().message();
  auto posts = Order().fake.Requests("POST");
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.front().rpc_method, "initialize");
  bool listed = false;
  for (const auto& r : posts) {
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kToken);
    listed = listed || r.rpc_method == "tools/list";
  }
  EXPECT_TRUE(listed);
}

TEST_F(Verify, NoTokenFailsBeforeAnyConnection) {
  auto st = VerifyZumiraToken(base::Context::Background(), &cfg, Dir());
  ASSERT_FALSE(st);
  EXPECT_EQ(
      st.error().message(),
      "岚栖点单 MCP「岚栖咖啡点单mcp工具」未配置鉴权：环境变量 ZUMIRA_MCP_ORDER_TOKEN 未设置或为空。请执行 zumira "
      "login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 ZUMIRA_MCP_ORDER_TOKEN=<令牌>");
  EXPECT_TRUE(Order().fake.Requests().empty());
}

TEST_F(Verify, FailuresNameTheServerAndMarkRejectedTokens) {
  const std::string hint = std::string("岚栖 MCP Token 已过期或无效，") + mcpbridge::kLoginHint + ": ";
  struct Case {
    const char* name;
    std::string fail_at;
    McpHttpReply reply;
    std::string text;
    bool marked;
  } cases[] = {
      {"401 at the handshake",
       "initialize",
       {401, "", {}, ""},
       hint + "岚栖咖啡点单mcp工具: zumira_mcp_token_invalid: HTTP 401: ",
       true},
      {"expired token while listing",
       "tools/list",
       {500, "text/plain", {}, "Token已过期"},
       hint + "岚栖咖啡点单mcp工具: zumira_mcp_token_invalid: HTTP 500: Token已过期",
       true},
      {"another failure",
       "tools/list",
       {502, "text/plain", {}, "bad gateway"},
       "岚栖咖啡点单mcp工具: HTTP 502: bad gateway",
       false},
  };
  ASSERT_TRUE(base::Setenv(kTokenVar, kToken));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Order().fake.SetHandler(FailAt(c.fail_at, c.reply));
    auto st = VerifyZumiraToken(base::Context::Background(), &cfg, Dir());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.text);
    EXPECT_EQ(base::Is(st.error(), mcpbridge::ErrOrderTokenInvalid()), c.marked);
    EXPECT_THAT(st.error().message(), Not(HasSubstr(kToken)));
  }
}

}  // namespace
}  // namespace zumira::auth
