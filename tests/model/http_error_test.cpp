/*
 * Checks how a failed chat request is turned into error text, first for one HTTP reply and then
 * for a streamed attempt and its ordinary retry together. The first test feeds status and body
 * pairs to newChatHTTPError and reads back both the message and the typed detail. The second
 * passes such errors in pairs to joinChatCompletionErrors, which merges equal failures and
 * otherwise names both.
 */
#include "model/http_error.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace zumira::model {
namespace {

TEST(ChatHTTPError, MessageFromProviderBodyOrTrimmedText) {
  struct Case {
    int status;
    std::string body;
    std::string text;
    std::string code;
  };
  const std::string long_ascii(1000, 'x');
  // 399 ASCII bytes then a 3-byte character straddling the 400-byte mark.
  const std::string straddling = std::string(399, 'y') + "中" + std::string(50, 'z');
  // Text is trimmed and keys match in either case. A blank message or a numeric code makes the
  // whole body the text, and a blank body leaves the status alone. Long text is cut at 400 bytes,
  // or at 399 when the next character would be split.
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"  Invalid API key \n","code":" invalid_api_key ","type":"auth"}})",
       "HTTP 401: Invalid API key", "invalid_api_key"},
      {429, R"({"Error":{"Message":"slow down"}})", "HTTP 429: slow down", ""},
      {500, R"({"error":{"message":"   "}})", R"(HTTP 500: {"error":{"message":"   "}})", ""},
      {400, R"({"error":{"message":"m","code":400}})", R"(HTTP 400: {"error":{"message":"m","code":400}})", ""},
      {502, "  <html>bad gateway</html>\n", "HTTP 502: <html>bad gateway</html>", ""},
      {502, long_ascii, "HTTP 502: " + long_ascii.substr(0, 400) + "…", ""},
      {502, straddling, "HTTP 502: " + straddling.substr(0, 399) + "…", ""},
      {504, " \n ", "HTTP 504", ""},
  };
  for (const auto& c : cases) {
    base::Error err = newChatHTTPError(c.status, c.body);
    EXPECT_EQ(err.message(), c.text);
    // The detail must be reachable through the general error, since callers need the status and
    // code as well as the text.
    const auto* d = base::As<chatHTTPError>(err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Status, c.status);
    EXPECT_EQ(d->Code, c.code);
    EXPECT_EQ(d->Error(), c.text);
  }
}

TEST(ChatHTTPError, JoinReportsTheSameFailureOnce) {
  base::Error e401 = newChatHTTPError(401, R"({"error":{"message":"bad key"}})");
  // A separate object with the same content, so merging has to compare the failures and not their
  // identity.
  base::Error e401b = newChatHTTPError(401, R"({"error":{"message":"bad key"}})");
  base::Error e401other = newChatHTTPError(401, R"({"error":{"message":"other"}})");
  base::Error e503 = newChatHTTPError(503, R"({"error":{"message":"overloaded"}})");
  // A plain body gives the same text as the JSON one above, so these two count as the same
  // failure.
  base::Error e503b = newChatHTTPError(503, "overloaded");
  base::Error e500 = newChatHTTPError(500, "");
  base::Error e500b = newChatHTTPError(500, "");
  base::Error transport("POST \"http://127.0.0.1:1/chat/completions\": Couldn't connect to server");
  // The wrapping adds a prefix to the text, yet the pair must still merge and show the inner
  // message without it.
  base::Error wrapped = base::MakeError("request: %w", e401b);

  struct Case {
    base::Error stream, plain;
    std::string text;
  };
  // Equal 503 failures gain advice for the user, but a 503 beside a 401 keeps its bare text. Two
  // 500s with empty bodies stay separate although their texts match.
  const std::vector<Case> cases = {
      {e401, e401b, "HTTP 401: bad key"},
      {e401, wrapped, "HTTP 401: bad key"},
      {e503, e503b,
       "模型服务暂不可用 (HTTP 503): overloaded。请稍后重试，或 /model 切换其他模型、/models add 配置备用提供商"},
      {e401, e401other, "流式失败: HTTP 401: bad key; 非流式: HTTP 401: other"},
      {e401, e503, "流式失败: HTTP 401: bad key; 非流式: HTTP 503: overloaded"},
      {e500, e500b, "流式失败: HTTP 500; 非流式: HTTP 500"},
      {transport, e401, "流式失败: " + transport.message() + "; 非流式: HTTP 401: bad key"},
  };
  for (const auto& c : cases) {
    base::Error got = joinChatCompletionErrors(c.stream, c.plain);
    EXPECT_EQ(got.message(), c.text);
    // A merged error may come from either attempt, so finding one of the two is enough.
    EXPECT_TRUE(base::Is(got, c.plain) || base::Is(got, c.stream)) << c.text;
  }
  // The joined form wraps the ordinary request's error, so its cause stays findable.
  EXPECT_TRUE(base::Is(joinChatCompletionErrors(transport, base::ErrCanceled()), base::ErrCanceled()));
}

}  // namespace
}  // namespace zumira::model
