/*
 * Builds errors that wrap, join or carry a typed detail, then searches them with Is and As, and
 * checks the text that Format gives for its verbs.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace zumira::base {
namespace {

struct StatusDetail : ErrorDetail {
  explicit StatusDetail(int s) : status(s) {}
  int status;
};

TEST(Error, IsSearchesTheWholeWrapTreeByIdentity) {
  static const Error sentinel = Error::Sentinel("zumira_mcp_token_invalid");
  Error lookalike("zumira_mcp_token_invalid");
  // Two %w verbs make the tree branch; the sentinel ends up below outer, then joined, then inner.
  Error inner = MakeError("%w: %w", sentinel, Error("HTTP 401: "));
  Error joined = Join({Error("other"), inner});
  Error outer = MakeError("请先执行 zumira login: %w", joined);

  EXPECT_TRUE(Is(outer, sentinel));
  EXPECT_TRUE(Is(sentinel, sentinel));
  // The text is the same, but it is a separate error: Is compares identity, not wording.
  EXPECT_FALSE(Is(lookalike, sentinel));
  EXPECT_FALSE(Is(MakeError("%v", sentinel), sentinel)) << "%v prints, it does not wrap";
  EXPECT_EQ(outer.message(), "请先执行 zumira login: other\nzumira_mcp_token_invalid: HTTP 401: ");
}

TEST(Error, AsFindsTypedDetailAtAnyDepth) {
  Error http("HTTP 503: busy", {}, std::make_shared<StatusDetail>(503));
  // Only the %w argument stays reachable for As; the %v one leaves just its text.
  Error wrapped = MakeError("流式失败: %v; 非流式: %w", Error("x"), http);
  const StatusDetail* d = As<StatusDetail>(wrapped);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->status, 503);
  EXPECT_EQ(As<StatusDetail>(Error("plain")), nullptr);
}

TEST(Format, VerbsBehaveLikeGo) {
  struct Case {
    std::string got, want;
  };
  Error e("boom");
  // A missing or mistyped argument is reported inside the text, as in %!s(MISSING), and does not
  // make Format fail.
  Case cases[] = {
      {Format("未找到模型 %q，可用: %s", "a\"b", "x, y"), "未找到模型 \"a\\\"b\"，可用: x, y"},
      {Format("HTTP %d: %s", 401, ""), "HTTP 401: "},
      {Format("%v|%w|%s", e, e, e), "boom|boom|boom"},
      {Format("100%% %q", "拿铁"), "100% \"拿铁\""},
      {Format("%s and %s", "one"), "one and %!s(MISSING)"},
      {Format("%d", "x"), "%!d(x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace zumira::base
