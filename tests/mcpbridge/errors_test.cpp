// Token failures of the order service: the failure words and statuses, the mapping of HTTP
// failures and error replies, and the user-facing message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/format.h"
#include "fakes/mcp_http_fake.h"
#include "mcpbridge/errors.h"
#include "mcpbridge/session.h"
#include "mcpbridge/test_env.h"

namespace zumira::mcpbridge {
namespace {

using base::Context;
using fakes::McpHttpFake;
using fakes::McpHttpReply;
using fakes::McpHttpRequest;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Sent as the bearer token and then searched for in error messages and the log, so it must be a
// text that cannot turn up there for another reason.
constexpr const char* kToken = "tok-secret-9f8e";

// 401 and 403 count whatever the body says. Other statuses from 400 up need a failure word in the
// text, and so does status 0, where the text alone decides. The remaining statuses do not count
// even with a word, as the rows for 1, 200 and 399 show.
TEST(TokenWords, Classification) {
  struct Case {
    int status;
    std::string text;
    bool auth;
  } cases[] = {
      {401, "", true},
      {403, "whatever", true},
      {200, "unauthorized", false},
      {399, "token expired", false},
      {1, "未登录", false},
      {0, "", false},
      {0, "   ", false},
      {0, "  Token已过期  ", true},
      {500, "UNAUTHORIZED", true},
      {500, "Forbidden", true},
      {404, "not found", false},
      {400, "请先登录: 未登录", true},
      {502, "bad gateway", false},
      {0, "x token is expired y", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAuthHTTPFailure(c.status, c.text), c.auth) << c.status << " " << c.text;
  }
  // Each entry must be found on its own. Matching ignores case and looks for the word anywhere in
  // the text, so adding a short or common word here would also mark unrelated failures.
  const char* words[] = {"unauthorized",  "forbidden",        "invalid token",     "token invalid", "token expired",
                         "expired token", "token is expired", "token has expired", "bad token",     "令牌",
                         "token过期",     "token已过期",      "token无效",         "token失效",     "鉴权失败",
                         "未登录",        "not login"};
  for (const char* w : words) {
    // Text on both sides of the word shows that it is searched for within the body and not
    // compared with the whole of it.
    EXPECT_TRUE(authFailureBody(std::string("前缀 ") + w + " suffix")) << w;
    // The same word under status 200 is not a token failure: the status is checked before the
    // text.
    EXPECT_FALSE(IsAuthHTTPFailure(200, w)) << w;
  }
  // The halves of "token expired" do not count alone, since ordinary errors may mention either
  // one.
  EXPECT_FALSE(authFailureBody("token"));
  EXPECT_FALSE(authFailureBody("expired"));
}

TEST(TokenWords, UserFacingMessage) {
  // Two %w verbs wrap both errors, so the sentinel can be found in the chain while the message
  // still reads as "zumira_mcp_token_invalid: HTTP 401: ".
  base::Error marked = base::MakeError("%w: %w", ErrOrderTokenInvalid(), base::Error("HTTP 401: "));
  base::Error user = TokenInvalidError(marked);
  EXPECT_EQ(user.message(),
            "岚栖 MCP Token 已过期或无效，请执行 zumira login 或输入 /login 重新获取 Token（将覆盖本地 .env 中的 "
            "ZUMIRA_MCP_ORDER_TOKEN）: zumira_mcp_token_invalid: HTTP 401: ");
  // The user-facing wrapper must keep the chain, or callers could no longer recognise a token
  // failure after the message was dressed up.
  EXPECT_TRUE(base::Is(user, ErrOrderTokenInvalid()));
  // The same text whether or not the sentinel is in the chain.
  EXPECT_EQ(TokenInvalidError(base::Error("x")).message(),
            std::string("岚栖 MCP Token 已过期或无效，") + kLoginHint + ": x");
  // The overload for optionals passes "no error" through, so a caller may wrap a result without
  // testing it first.
  EXPECT_FALSE(TokenInvalidError(std::optional<base::Error>()).has_value());
  EXPECT_EQ(ErrOrderTokenInvalid().message(), "zumira_mcp_token_invalid");
}

// The order service at loopback; the handshake succeeds unless `fail_initialize`, and every other
// request gets `reply`.
class OrderService : public ::testing::Test {
 protected:
  // Set for each test and removed in TearDown, because the environment belongs to the whole
  // process and would otherwise reach other tests.
  void SetUp() override { ::setenv("ZUMIRA_MCP_ORDER_TOKEN", kToken, 1); }
  void TearDown() override { ::unsetenv("ZUMIRA_MCP_ORDER_TOKEN"); }

  // The handler owns copies of everything it captures, as it is called long after this function
  // has returned.
  McpHttpFake::Handler Serve(McpHttpReply reply, bool fail_initialize) {
    auto normal = fakes::ScriptedMcp({});
    return [normal, reply, fail_initialize](const McpHttpRequest& req) {
      bool handshake = req.rpc_method == "initialize" || req.rpc_method == "notifications/initialized";
      // With fail_initialize the handshake falls through to the canned reply as well, which makes
      // opening the session fail and not the later call.
      if (handshake && !fail_initialize) return normal(req);
      // A copy for each request: the captured reply must keep its placeholder for the next one.
      McpHttpReply out = reply;
      // A reply has to carry the id of its request, which is known only now. The first "$ID" is
      // replaced, so for request 2 the text "id":$ID becomes "id":2; bodies without the
      // placeholder go out unchanged.
      if (out.body.find("$ID") != std::string::npos)
        out.body.replace(out.body.find("$ID"), 3, std::to_string(req.rpc_id));
      return out;
    };
  }

  // The error of opening (fail_initialize) or of a tool call.
  base::Error Failure(const config::MCPServerCfg& srv, bool fail_initialize) {
    auto sess = OpenToolSession(Context::Background(), srv);
    if (fail_initialize) {
      EXPECT_FALSE(sess);
      // The check above does not end the function, so an unexpectedly opened session still needs
      // an error to return; its text then fails the caller's comparison too.
      return sess ? base::Error("opened") : sess.error();
    }
    EXPECT_TRUE(sess) << sess.error().message();
    if (!sess) return sess.error();
    auto res = sess->CallTool(Context::Background(), "queryShopList", "{}");
    EXPECT_FALSE(res.ok());
    return res.Err.value_or(base::Error("no error"));
  }
};

// The same kinds of failure are sent to the order service and to another server. Only the first
// gets the sentinel and its prefix, and only for 401 or a failure word: a 404 with an ordinary
// body stays plain.
TEST_F(OrderService, FailuresAreMarkedOnlyForTheOrderService) {
  std::string event_error =
      fakes::SseEvent(R"({"jsonrpc":"2.0","id":$ID,"error":{"code":-32000,"message":"请求失败，原因：用户未登录"}})");
  struct Case {
    const char* name;
    McpHttpReply reply;
    // Chooses where the reply strikes: at the handshake, so that opening fails, or at the tool
    // call after a normal handshake.
    bool at_initialize;
    bool order_service;
    std::string text;
    bool marked;
  } cases[] = {
      {"401 empty", {401, "", {}, ""}, true, true, "zumira_mcp_token_invalid: HTTP 401: ", true},
      {"500 with a failure word",
       {500, "text/plain", {}, "Token已过期"},
       false,
       true,
       "zumira_mcp_token_invalid: HTTP 500: Token已过期",
       true},
      {"event error reply",
       {200, "text/event-stream", {}, event_error},
       false,
       true,
       "zumira_mcp_token_invalid: 请求失败，原因：用户未登录",
       true},
      {"json error reply",
       {200, "application/json", {}, R"({"id":$ID,"error":{"message":"Invalid Token"}})"},
       false,
       true,
       "zumira_mcp_token_invalid: Invalid Token",
       true},
      {"404 without a word", {404, "text/plain", {}, "no such page"}, false, true, "HTTP 404: no such page", false},
      {"another server, 401", {401, "text/plain", {}, "denied"}, true, false, "HTTP 401: denied", false},
      {"another server, error reply with a word",
       {200, "application/json", {}, R"({"id":$ID,"error":{"message":"未登录"}})"},
       false,
       false,
       "未登录",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McpHttpFake fake(Serve(c.reply, c.at_initialize));
    auto srv = testenv::OrderServer(fake.port());
    if (!c.order_service) {
      srv = testenv::HTTPServer(fake.URL("/other/mcp"));
      // The other server uses the same token variable, so the missing mark can only come from
      // which server it is, not from a call made without a token.
      srv.BearerEnv = "ZUMIRA_MCP_ORDER_TOKEN";
    }
    base::Error err = Failure(srv, c.at_initialize);
    EXPECT_EQ(err.message(), c.text);
    EXPECT_EQ(base::Is(err, ErrOrderTokenInvalid()), c.marked);
    // Covers the handshake requests as well as the call, because the fake records all of them.
    for (const auto& r : fake.Requests()) EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kToken);
  }
}

TEST_F(OrderService, NoTokenFailsBeforeAnyConnection) {
  ::unsetenv("ZUMIRA_MCP_ORDER_TOKEN");
  // This fake would answer normally, so the empty request list at the end shows that the refusal
  // came before any request was sent.
  McpHttpFake fake(fakes::ScriptedMcp({}));
  auto sess = OpenToolSession(Context::Background(), testenv::OrderServer(fake.port()));
  ASSERT_FALSE(sess);
  EXPECT_EQ(
      sess.error().message(),
      "岚栖点单 MCP「岚栖咖啡点单mcp工具」未配置鉴权：环境变量 ZUMIRA_MCP_ORDER_TOKEN 未设置或为空。请执行 zumira "
      "login 或 /login 获取 Token，或在 ~/.zumira/.env 写入 ZUMIRA_MCP_ORDER_TOKEN=<令牌>");
  EXPECT_TRUE(fake.Requests().empty());
}

// Also when the server quotes the token back: in an error body, an error reply or a tool's
// error result, the token is masked in the error and in the call log; the failure stays marked.
TEST_F(OrderService, TheTokenNeverReachesErrorsOrTheLog) {
  // Masking replaces just the token, so this text must turn into "token *** is invalid". In the
  // row with the header, the word Bearer is masked along with it.
  const std::string quoted = std::string("token ") + kToken + " is invalid";
  struct Case {
    const char* name;
    McpHttpReply reply;
    std::string want;
  } cases[] = {
      {"plain 401", {401, "text/plain", {}, "denied"}, "HTTP 401: denied"},
      {"401 quoting the token", {401, "text/plain", {}, quoted}, "HTTP 401: token *** is invalid"},
      {"error reply quoting the header",
       {200,
        "application/json",
        {},
        R"({"id":$ID,"error":{"message":"bad header Bearer )" + std::string(kToken) + R"("}})"},
       "bad header ***"},
      {"tool error result",
       {200,
        "application/json",
        {},
        R"({"jsonrpc":"2.0","id":$ID,"result":{"isError":true,"content":[{"type":"text","text":")" + quoted +
            R"("}]}})"},
       "token *** is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handshake succeeds, so the quoted token comes back in the reply to the tool call.
    McpHttpFake fake(Serve(c.reply, false));
    auto sess = OpenToolSession(Context::Background(), testenv::OrderServer(fake.port()));
    ASSERT_TRUE(sess) << sess.error().message();
    auto res = sess->CallTool(Context::Background(), "queryShopList", R"({"city":"上海"})");
    ASSERT_FALSE(res.ok());
    // A substring is enough here: a marked failure also has the sentinel's text in front, as in
    // "zumira_mcp_token_invalid: HTTP 401: denied".
    EXPECT_THAT(res.Err->message(), HasSubstr(c.want));
    EXPECT_THAT(res.Err->message(), Not(HasSubstr(kToken)));
    // The user-facing wrapper repeats the message of the error, so it is checked for the token
    // too.
    EXPECT_THAT(TokenInvalidError(*res.Err).message(), Not(HasSubstr(kToken)));
  }
  std::string log = testenv::LogText();
  EXPECT_THAT(log, HasSubstr("tool=queryShopList args={\"city\":\"上海\"}"));
  // Proves that the failures did reach the log; without it the next check would also pass on an
  // empty log.
  EXPECT_THAT(log, HasSubstr("token *** is invalid"));
  EXPECT_THAT(log, Not(HasSubstr(kToken)));
}

}  // namespace
}  // namespace zumira::mcpbridge
